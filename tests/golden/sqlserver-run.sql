-- transactionSettings
-- (nothing on this server)

-- lockTables
select (select count(*) from lib_people with (tablockx, holdlock)),
       (select count(*) from lib_jieshu with (tablockx, holdlock))

-- deferConstraints
-- (nothing on this server)

-- consistentReading
-- (nothing on this server)

-- cardLengths 9
select distinct len(rtrim(pe_id)) from lib_people
where len(rtrim(pe_id))<9
union
select distinct len(rtrim(js_libcard)) from lib_jieshu
where len(rtrim(js_libcard))<9

-- markPasswords
update lib_people set pe_passwd=''
where pe_id=pe_passwd

-- collisionScan L=9 n=1
select pe_id from lib_people
where len(rtrim(pe_id))=1
  and '00000000'+rtrim(pe_id) in (
      select pe_id from lib_people)

-- padLoans L=9 n=1
update lib_jieshu set
  js_libcard='00000000'+rtrim(js_libcard)
where len(rtrim(js_libcard))=1
  and '00000000'+rtrim(js_libcard) not in (
      select pe_id from lib_people)

-- padAlso lib_fine.fi_card L=9 n=1
update "lib_fine" set
  "fi_card"='00000000'+rtrim("fi_card")
where len(rtrim("fi_card"))=1
  and '00000000'+rtrim("fi_card") not in (
      select pe_id from lib_people)

-- padReaders L=9 n=1
update lib_people set
  pe_id='00000000'+rtrim(pe_id)
where len(rtrim(pe_id))=1
  and '00000000'+rtrim(pe_id) not in (
      select pe_id from lib_people)

-- collisionScan L=9 n=8
select pe_id from lib_people
where len(rtrim(pe_id))=8
  and '0'+rtrim(pe_id) in (
      select pe_id from lib_people)

-- padLoans L=9 n=8
update lib_jieshu set
  js_libcard='0'+rtrim(js_libcard)
where len(rtrim(js_libcard))=8
  and '0'+rtrim(js_libcard) not in (
      select pe_id from lib_people)

-- padAlso lib_fine.fi_card L=9 n=8
update "lib_fine" set
  "fi_card"='0'+rtrim("fi_card")
where len(rtrim("fi_card"))=8
  and '0'+rtrim("fi_card") not in (
      select pe_id from lib_people)

-- padReaders L=9 n=8
update lib_people set
  pe_id='0'+rtrim(pe_id)
where len(rtrim(pe_id))=8
  and '0'+rtrim(pe_id) not in (
      select pe_id from lib_people)

-- collisionScan L=20 n=1
select pe_id from lib_people
where len(rtrim(pe_id))=1
  and '000000000000'+rtrim(pe_id) in (
      select pe_id from lib_people)

-- padLoans L=20 n=1
update lib_jieshu set
  js_libcard='000000000000'+rtrim(js_libcard)
where len(rtrim(js_libcard))=1
  and '000000000000'+rtrim(js_libcard) not in (
      select pe_id from lib_people)

-- padAlso lib_fine.fi_card L=20 n=1
update "lib_fine" set
  "fi_card"='000000000000'+rtrim("fi_card")
where len(rtrim("fi_card"))=1
  and '000000000000'+rtrim("fi_card") not in (
      select pe_id from lib_people)

-- padReaders L=20 n=1
update lib_people set
  pe_id='000000000000'+rtrim(pe_id)
where len(rtrim(pe_id))=1
  and '000000000000'+rtrim(pe_id) not in (
      select pe_id from lib_people)

-- restorePasswords
update lib_people set pe_passwd=pe_id
where pe_passwd=''

-- checkDeferredConstraints
-- (nothing on this server)

