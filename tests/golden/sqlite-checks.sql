-- untrimmedValues
select case when exists (select 1 from lib_people where pe_id<>rtrim(pe_id) collate binary) then 1 else 0 end,
       case when exists (select 1 from lib_people where pe_passwd<>rtrim(pe_passwd) collate binary) then 1 else 0 end

-- countReadersWithoutNumber
select count(*) from lib_people
where pe_id is null

-- anyCardToPad lib_people.pe_id 9
select case when exists (
  select 1 from lib_people where length(rtrim(pe_id)) between 1 and 8)
then 1 else 0 end

-- anyCardToPad lib_jieshu.js_libcard 9
select case when exists (
  select 1 from lib_jieshu where length(rtrim(js_libcard)) between 1 and 8)
then 1 else 0 end

-- anyValueToPad lib_fine.fi_card 9
select case when exists (
  select 1 from "lib_fine" where length(rtrim("fi_card")) between 1 and 8)
then 1 else 0 end

-- longestPasswordSet 9
select max(case when length(rtrim(pe_id)) between 1 and 8 then 9 else length(rtrim(pe_id)) end) from lib_people
where pe_passwd='' or pe_id collate binary=pe_passwd collate binary

-- uniqueKeys
select lower(m.name), il.name, lower(ii.name)
from sqlite_master m
join pragma_index_list(m.name) il
join pragma_index_info(il.name) ii
where m.type = 'table' and lower(m.name) in ('lib_people', 'lib_jieshu')
  and il."unique" = 1 and lower(ii.name) in ('pe_id', 'js_libcard')
  and (select count(*) from pragma_index_info(il.name)) = 1

-- sameCardStoredTwice lib_people.pe_id 9
select cast(pe_id as text) from lib_people
where pe_id collate binary in (
  select pe_id collate binary from lib_people
  where length(rtrim(pe_id)) between 1 and 8
  group by pe_id collate binary having count(*) > 1)

-- sameCardStoredTwice lib_jieshu.js_libcard 9
select cast(js_libcard as text) from lib_jieshu
where rtrim(js_libcard) collate binary in (
  select rtrim(js_libcard) collate binary from lib_jieshu
  where length(rtrim(js_libcard)) between 1 and 8
  group by rtrim(js_libcard) collate binary having count(*) > 1)

-- foreignKeys
select 'foreign key ' || f.id || ' of ' || m.name, lower(m.name), group_concat(lower(f."from")),
       lower(f."table"),
       group_concat(lower(coalesce(f."to", (select p.name from pragma_table_info(f."table") p where p.pk = 1)))),
       1, upper(f.on_update)
from sqlite_master m
join pragma_foreign_key_list(m.name) f
where m.type = 'table'
group by m.name, f.id

-- sqliteDeclaredTypes lib_people
pragma table_info(lib_people)

-- sqliteSchema
select name from pragma_database_list where lower(name) = lower(?)

-- sqliteColumn
select name, type from pragma_table_info(?, ?) where lower(name) = lower(?)

-- sqliteReaderTable
select sql from sqlite_master where type='table' and lower(name)='lib_people'

-- sqliteForeignKeysEnforced
pragma foreign_keys

