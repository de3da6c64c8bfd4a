-- countReadersWithoutNumber
select count(*) from lib_people
where pe_id is null

-- anyCardToPad lib_people.pe_id 9
select case when exists (
  select 1 from lib_people where len(rtrim(pe_id)) between 1 and 8)
then 1 else 0 end

-- anyCardToPad lib_jieshu.js_libcard 9
select case when exists (
  select 1 from lib_jieshu where len(rtrim(js_libcard)) between 1 and 8)
then 1 else 0 end

-- anyValueToPad lib_fine.fi_card 9
select case when exists (
  select 1 from "lib_fine" where len(rtrim("fi_card")) between 1 and 8)
then 1 else 0 end

-- longestPasswordSet 9
select max(case when len(rtrim(pe_id)) between 1 and 8 then 9 else len(rtrim(pe_id)) end) from lib_people
where pe_passwd='' or pe_id=pe_passwd

-- foreignKeys
select rc.CONSTRAINT_NAME, fk.TABLE_NAME, fk.COLUMN_NAME, pk.TABLE_NAME, pk.COLUMN_NAME,
       case when tc.IS_DEFERRABLE = 'YES' then 1 else 0 end, rc.UPDATE_RULE
from INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS rc
join INFORMATION_SCHEMA.KEY_COLUMN_USAGE fk
  on fk.CONSTRAINT_SCHEMA = rc.CONSTRAINT_SCHEMA and fk.CONSTRAINT_NAME = rc.CONSTRAINT_NAME
join INFORMATION_SCHEMA.KEY_COLUMN_USAGE pk
  on pk.CONSTRAINT_SCHEMA = rc.UNIQUE_CONSTRAINT_SCHEMA and pk.CONSTRAINT_NAME = rc.UNIQUE_CONSTRAINT_NAME
  and pk.ORDINAL_POSITION = fk.ORDINAL_POSITION
join INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc
  on tc.CONSTRAINT_SCHEMA = rc.CONSTRAINT_SCHEMA and tc.CONSTRAINT_NAME = rc.CONSTRAINT_NAME

