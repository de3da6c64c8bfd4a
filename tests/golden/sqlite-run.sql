-- transactionSettings
pragma cache_size = -65536

-- lockTables
update lib_people set pe_id=pe_id where 0

-- deferConstraints
pragma defer_foreign_keys = on

-- consistentReading
-- (nothing on this server)

-- cardLengths 9
select distinct length(rtrim(pe_id)) from lib_people
where length(rtrim(pe_id))<9
union
select distinct length(rtrim(js_libcard)) from lib_jieshu
where length(rtrim(js_libcard))<9

-- markPasswords
update lib_people set pe_passwd=''
where pe_id collate binary=pe_passwd collate binary

-- collisionScan L=9 n=1
select cast(pe_id as text) from lib_people
where length(rtrim(pe_id))=1
  and ('00000000'||rtrim(pe_id)) collate binary in (
      select pe_id collate binary from lib_people)

-- padLoans L=9 n=1
update lib_jieshu set
  js_libcard='00000000'||rtrim(js_libcard)
where length(rtrim(js_libcard))=1
  and ('00000000'||rtrim(js_libcard)) collate binary not in (
      select pe_id collate binary from lib_people)

-- padAlso lib_fine.fi_card L=9 n=1
update "lib_fine" set
  "fi_card"='00000000'||rtrim("fi_card")
where length(rtrim("fi_card"))=1
  and ('00000000'||rtrim("fi_card")) collate binary not in (
      select pe_id collate binary from lib_people)

-- padReaders L=9 n=1
update lib_people set
  pe_id='00000000'||rtrim(pe_id)
where length(rtrim(pe_id))=1
  and ('00000000'||rtrim(pe_id)) collate binary not in (
      select pe_id collate binary from lib_people)

-- collisionScan L=9 n=8
select cast(pe_id as text) from lib_people
where length(rtrim(pe_id))=8
  and ('0'||rtrim(pe_id)) collate binary in (
      select pe_id collate binary from lib_people)

-- padLoans L=9 n=8
update lib_jieshu set
  js_libcard='0'||rtrim(js_libcard)
where length(rtrim(js_libcard))=8
  and ('0'||rtrim(js_libcard)) collate binary not in (
      select pe_id collate binary from lib_people)

-- padAlso lib_fine.fi_card L=9 n=8
update "lib_fine" set
  "fi_card"='0'||rtrim("fi_card")
where length(rtrim("fi_card"))=8
  and ('0'||rtrim("fi_card")) collate binary not in (
      select pe_id collate binary from lib_people)

-- padReaders L=9 n=8
update lib_people set
  pe_id='0'||rtrim(pe_id)
where length(rtrim(pe_id))=8
  and ('0'||rtrim(pe_id)) collate binary not in (
      select pe_id collate binary from lib_people)

-- collisionScan L=20 n=1
select cast(pe_id as text) from lib_people
where length(rtrim(pe_id))=1
  and ('000000000000'||rtrim(pe_id)) collate binary in (
      select pe_id collate binary from lib_people)

-- padLoans L=20 n=1
update lib_jieshu set
  js_libcard='000000000000'||rtrim(js_libcard)
where length(rtrim(js_libcard))=1
  and ('000000000000'||rtrim(js_libcard)) collate binary not in (
      select pe_id collate binary from lib_people)

-- padAlso lib_fine.fi_card L=20 n=1
update "lib_fine" set
  "fi_card"='000000000000'||rtrim("fi_card")
where length(rtrim("fi_card"))=1
  and ('000000000000'||rtrim("fi_card")) collate binary not in (
      select pe_id collate binary from lib_people)

-- padReaders L=20 n=1
update lib_people set
  pe_id='000000000000'||rtrim(pe_id)
where length(rtrim(pe_id))=1
  and ('000000000000'||rtrim(pe_id)) collate binary not in (
      select pe_id collate binary from lib_people)

-- restorePasswords
update lib_people set pe_passwd=pe_id
where pe_passwd=''

-- checkDeferredConstraints
select count(*) from pragma_foreign_key_check

