-- transactionSettings
set local work_mem = '64MB'

-- lockTables
lock table lib_people, lib_jieshu in exclusive mode

-- deferConstraints
set constraints all deferred

-- consistentReading
set transaction isolation level repeatable read

-- cardLengths 9
select bit_or(1::bigint << least(length(rtrim(pe_id)), 63)) from lib_people
union all
select bit_or(1::bigint << least(length(rtrim(js_libcard)), 63)) from lib_jieshu

-- markPasswords
update lib_people set pe_passwd=''
where pe_id=pe_passwd

-- collisionScan L=9 n=1
select pe_id from lib_people
where length(rtrim(pe_id))=1
  and ('00000000'||rtrim(pe_id)) in (
      select pe_id from lib_people)

-- padLoans L=9 n=1
update lib_jieshu set
  js_libcard='00000000'||rtrim(js_libcard)
where length(rtrim(js_libcard))=1
  and not exists (
      select 1 from lib_people p where p.pe_id=('00000000'||rtrim(lib_jieshu.js_libcard)))

-- padAlso lib_fine.fi_card L=9 n=1
update "lib_fine" set
  "fi_card"='00000000'||rtrim("fi_card")
where length(rtrim("fi_card"))=1
  and not exists (
      select 1 from lib_people p where p.pe_id=('00000000'||rtrim("lib_fine"."fi_card")))

-- padReaders L=9 n=1
update lib_people set
  pe_id='00000000'||rtrim(pe_id)
where length(rtrim(pe_id))=1
  and not exists (
      select 1 from lib_people p where p.pe_id=('00000000'||rtrim(lib_people.pe_id)))

-- collisionScan L=9 n=8
select pe_id from lib_people
where length(rtrim(pe_id))=8
  and ('0'||rtrim(pe_id)) in (
      select pe_id from lib_people)

-- padLoans L=9 n=8
update lib_jieshu set
  js_libcard='0'||rtrim(js_libcard)
where length(rtrim(js_libcard))=8
  and not exists (
      select 1 from lib_people p where p.pe_id=('0'||rtrim(lib_jieshu.js_libcard)))

-- padAlso lib_fine.fi_card L=9 n=8
update "lib_fine" set
  "fi_card"='0'||rtrim("fi_card")
where length(rtrim("fi_card"))=8
  and not exists (
      select 1 from lib_people p where p.pe_id=('0'||rtrim("lib_fine"."fi_card")))

-- padReaders L=9 n=8
update lib_people set
  pe_id='0'||rtrim(pe_id)
where length(rtrim(pe_id))=8
  and not exists (
      select 1 from lib_people p where p.pe_id=('0'||rtrim(lib_people.pe_id)))

-- collisionScan L=20 n=1
select pe_id from lib_people
where length(rtrim(pe_id))=1
  and ('000000000000'||rtrim(pe_id)) in (
      select pe_id from lib_people)

-- padLoans L=20 n=1
update lib_jieshu set
  js_libcard='000000000000'||rtrim(js_libcard)
where length(rtrim(js_libcard))=1
  and not exists (
      select 1 from lib_people p where p.pe_id=('000000000000'||rtrim(lib_jieshu.js_libcard)))

-- padAlso lib_fine.fi_card L=20 n=1
update "lib_fine" set
  "fi_card"='000000000000'||rtrim("fi_card")
where length(rtrim("fi_card"))=1
  and not exists (
      select 1 from lib_people p where p.pe_id=('000000000000'||rtrim("lib_fine"."fi_card")))

-- padReaders L=20 n=1
update lib_people set
  pe_id='000000000000'||rtrim(pe_id)
where length(rtrim(pe_id))=1
  and not exists (
      select 1 from lib_people p where p.pe_id=('000000000000'||rtrim(lib_people.pe_id)))

-- restorePasswords
update lib_people set pe_passwd=pe_id
where pe_passwd=''

-- checkDeferredConstraints
set constraints all immediate

