-- untrimmedValues
select case when exists (select 1 from lib_people where pe_id::text collate "C"<>rtrim(pe_id)) then 1 else 0 end,
       case when exists (select 1 from lib_people where pe_passwd::text collate "C"<>rtrim(pe_passwd)) then 1 else 0 end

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
where pe_passwd='' or pe_id=pe_passwd

-- uniqueKeys
select c.relname, i.relname, a.attname
from pg_index x
join pg_class i on i.oid = x.indexrelid
join pg_class c on c.oid = x.indrelid
join pg_attribute a on a.attrelid = x.indrelid and a.attnum = x.indkey[0]
where x.indisunique and x.indnkeyatts = 1
  and x.indrelid in ('lib_people'::regclass, 'lib_jieshu'::regclass)
  and a.attname in ('pe_id', 'js_libcard')

-- sameCardStoredTwice lib_people.pe_id 9
select pe_id from lib_people
where pe_id in (
  select pe_id from lib_people
  where length(rtrim(pe_id)) between 1 and 8
  group by pe_id having count(*) > 1)

-- sameCardStoredTwice lib_jieshu.js_libcard 9
select js_libcard from lib_jieshu
where rtrim(js_libcard) in (
  select rtrim(js_libcard) from lib_jieshu
  where length(rtrim(js_libcard)) between 1 and 8
  group by rtrim(js_libcard) having count(*) > 1)

-- foreignKeys
select k.conname, c.relname,
       (select string_agg(a.attname, ',') from pg_attribute a where a.attrelid = k.conrelid and a.attnum = any(k.conkey)),
       r.relname,
       (select string_agg(a.attname, ',') from pg_attribute a where a.attrelid = k.confrelid and a.attnum = any(k.confkey)),
       case when k.condeferrable then 1 else 0 end,
       case k.confupdtype when 'c' then 'CASCADE' when 'r' then 'RESTRICT' when 'n' then 'SET NULL'
                          when 'd' then 'SET DEFAULT' else 'NO ACTION' end
from pg_constraint k
join pg_class c on c.oid = k.conrelid
join pg_class r on r.oid = k.confrelid
where k.contype = 'f'
  and (k.confrelid = 'lib_people'::regclass or k.conrelid in ('lib_people'::regclass, 'lib_jieshu'::regclass))

-- postgresqlColumns
select c.relname, a.attname,
       case when t.typname = 'citext' or bt.typname = 'citext' then 1 else 0 end,
       a.attcollation, coalesce(co.collname, ''),
       case when co.collisdeterministic = false then 0 else 1 end,
       case when exists (select 1 from pg_index x join pg_class i on i.oid = x.indexrelid
                         join pg_am m on m.oid = i.relam
                         where x.indrelid = a.attrelid and x.indkey[0] = a.attnum
                           and x.indcollation[0] = a.attcollation and m.amname = 'btree'
                           and x.indisvalid and x.indpred is null) then 1 else 0 end
from pg_attribute a
join pg_class c on c.oid = a.attrelid
join pg_type t on t.oid = a.atttypid
left join pg_type bt on bt.oid = t.typbasetype
left join pg_collation co on co.oid = a.attcollation
where a.attrelid in ('lib_people'::regclass, 'lib_jieshu'::regclass)
  and a.attname in ('pe_id', 'pe_passwd', 'js_libcard') and not a.attisdropped

-- postgresqlColumn
select n.nspname, c.relname, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod),
  coalesce(b.typcategory, t.typcategory),
  case when coalesce(b.typname, t.typname) not in ('varchar', 'bpchar') then 0
       when a.atttypmod >= 4 then a.atttypmod - 4 when t.typtypmod >= 4 then t.typtypmod - 4 else 0 end,
  case when (c.oid = to_regclass('lib_people') and a.attname in ('pe_id', 'pe_passwd'))
         or (c.oid = to_regclass('lib_jieshu') and a.attname = 'js_libcard') then 1 else 0 end
from pg_catalog.pg_attribute a
join pg_catalog.pg_class c on c.oid = a.attrelid
join pg_catalog.pg_namespace n on n.oid = c.relnamespace
join pg_catalog.pg_type t on t.oid = a.atttypid
left join pg_catalog.pg_type b on b.oid = t.typbasetype and t.typtype = 'd'
where c.relname = ? and a.attname = ? and a.attnum > 0 and not a.attisdropped
  and c.relkind in ('r', 'p', 'f')
  and case when coalesce(?, '') = '' then pg_catalog.pg_table_is_visible(c.oid) else n.nspname = ? end

