-- workingTables [1]
select set_config('enable_hashagg', 'off', true)
from (select set_config('norvel.enable_hashagg', current_setting('enable_hashagg'), true)) saved

-- workingTables [2]
create temp table norvel_loans on commit drop as
select js_libcard, cast(count(*) as integer) as loans from lib_jieshu group by js_libcard

-- workingTables [3]
select set_config('enable_hashagg', current_setting('norvel.enable_hashagg'), true)

-- workingTables [4]
select set_config('enable_sort', 'off', true)
from (select set_config('norvel.enable_sort', current_setting('enable_sort'), true)) saved

-- workingTables [5]
create temp table norvel_fates on commit drop as
select c.key, c.v, c.n, c.readers, c.follows, c.empties, c.loans, c.also, cast(null as integer) as blocked,
       case when cast(null as integer) is null then c.n + 12 * ((9 - c.n - 1) / 12) else c.n + 12 * (cast(null as integer) - 1) end as q,
       (repeat('0', 9 - c.n) || c.key) as w
from (
  select K as key, min(V) as v, min(N) as n, sum(R) as readers, sum(F) as follows,
         sum(E) as empties, sum(L) as loans, sum(A) as also
  from (
    select (rtrim(pe_id)) as K, rtrim(pe_id) as V, length(rtrim(pe_id)) as N, 1 as R,
           case when pe_passwd='' then 0 when pe_id=pe_passwd then 1 else 0 end as F,
           case when pe_passwd='' then 1 else 0 end as E, 0 as L, 0 as A
    from lib_people where length(rtrim(pe_id)) between 1 and 8
    union all
    select (rtrim(js_libcard)), rtrim(js_libcard), length(rtrim(js_libcard)), 0, 0, 0, loans, 0
    from norvel_loans where length(rtrim(js_libcard)) between 1 and 8
    union all
    select (rtrim("fi_card")), rtrim("fi_card"), length(rtrim("fi_card")), 0, 0, 0, 0, 1
    from "lib_fine" where length(rtrim("fi_card")) between 1 and 8
  ) s
  group by K
) c

-- workingTables [6]
select set_config('enable_sort', current_setting('norvel.enable_sort'), true)

-- workingTables [7]
create temp table norvel_claims on commit drop as
select w, min(q) as mq from norvel_fates where blocked is null and readers > 0 group by w

-- workingTables [8]
create temp table norvel_outcome on commit drop as
with taken as (
  select w from norvel_fates g where blocked is null
    and exists (select 1 from lib_people r where r.pe_id=g.w)
  group by w
)
select f.key, f.v, f.n, f.readers, f.follows, f.empties, f.loans, f.also, f.q, f.w,
  case when f.blocked is not null then 12 * (f.blocked - 1)
       when t.w is null and f.q = cl.mq then 9 - f.n else 12 * ((9 - f.n - 1) / 12) end as kr,
  case when f.blocked is not null then 12 * (f.blocked - 1)
       when t.w is null and (cl.mq is null or cl.mq >= f.q) then 9 - f.n else 12 * ((9 - f.n - 1) / 12) end as kl,
  case when f.readers = 0 then null
       when f.blocked is not null then f.n + 12 * (f.blocked - 1)
       when t.w is null and f.q = cl.mq then null else f.q end as cp
from norvel_fates f
left join norvel_claims cl on cl.w=f.w
left join taken t on t.w=f.w

-- presentLengths
select distinct n from norvel_outcome

-- collisions
select case when o.kr > 0 then repeat('0', o.kr) || rtrim(p.pe_id) else p.pe_id end, o.cp
from lib_people p join norvel_outcome o on (rtrim(p.pe_id))=o.key
where length(rtrim(p.pe_id)) between 1 and 8 and o.cp is not null
order by o.cp, p.pe_id

-- passwordsToSettle, counted
select count(*) from lib_people
where (pe_id=pe_passwd or pe_passwd='')
  and cast(pe_passwd as text) collate "C" is distinct from cast(pe_id as text) collate "C"

-- passwordsToSettle
update lib_people set pe_passwd = pe_id
where (pe_id=pe_passwd or pe_passwd='')
  and cast(pe_passwd as text) collate "C" is distinct from cast(pe_id as text) collate "C"

-- padLoans
update lib_jieshu set js_libcard = repeat('0', o.kl) || rtrim(lib_jieshu.js_libcard)
from norvel_outcome o
where length(rtrim(lib_jieshu.js_libcard)) between 1 and 8 and o.kl > 0
  and (rtrim(lib_jieshu.js_libcard))=o.key

-- padAlso lib_fine.fi_card
update "lib_fine" set "fi_card" = repeat('0', o.kl) || rtrim("lib_fine"."fi_card")
from norvel_outcome o
where length(rtrim("lib_fine"."fi_card")) between 1 and 8 and o.kl > 0
  and (rtrim("lib_fine"."fi_card"))=o.key

-- padReaders
update lib_people set pe_id = repeat('0', o.kr) || rtrim(lib_people.pe_id),
  pe_passwd = case when cast(rtrim(lib_people.pe_passwd) as text) collate "C" = cast(rtrim(lib_people.pe_id) as text) collate "C" then repeat('0', o.kr) || rtrim(lib_people.pe_id) else lib_people.pe_passwd end
from norvel_outcome o
where length(rtrim(lib_people.pe_id)) between 1 and 8 and o.kr > 0
  and (rtrim(lib_people.pe_id))=o.key

-- recordAlso lib_fine.fi_card
select min(rtrim("lib_fine"."fi_card")), o.kl, count(*)
from "lib_fine" join norvel_outcome o on (rtrim("lib_fine"."fi_card")) = o.key
where length(rtrim("lib_fine"."fi_card")) between 1 and 8 and o.kl > 0
group by o.key, o.kl
order by 1

-- recordAlsoJoined lib_fine.fi_card
select o.v, o.kr, a.vals
from norvel_outcome o
join (select (rtrim("lib_fine"."fi_card")) as w, count(*) as vals from "lib_fine" where length(rtrim("lib_fine"."fi_card"))=9 group by (rtrim("lib_fine"."fi_card"))) a on a.w=o.w
where o.readers > 0 and o.kr = 9 - o.n
order by 1

-- joinedLoans
create temp table norvel_joined on commit drop as
select key, sum(loans) as joined from (
  select o.key, e.loans from norvel_outcome o join norvel_outcome e on e.w=o.w
  where o.readers > 0 and o.kr = 9 - o.n and e.readers = 0 and e.q < o.q and e.kl = 9 - e.n and e.loans > 0
  union all
  select o.key, a.loans from norvel_outcome o
  join (select (rtrim(js_libcard)) as w, sum(loans) as loans
        from norvel_loans where length(rtrim(js_libcard))=9
        group by (rtrim(js_libcard))) a on a.w=o.w
  where o.readers > 0 and o.kr = 9 - o.n
) j group by key

-- figures, with the joined loans
select o.n, o.q, o.cp, o.kr, o.kl, sum(o.readers), sum(o.loans), sum(o.follows), sum(o.also),
       sum(case when o.readers > 0 and o.kr = 9 - o.n then coalesce(j.joined, 0) else 0 end)
from norvel_outcome o left join norvel_joined j on j.key = o.key
group by o.n, o.q, o.cp, o.kr, o.kl

-- emptyPasswordsFilled
select count(*) from lib_people
where pe_passwd='' and length(rtrim(pe_id))>0

-- recordReaders
select o.kr || ',' ||
       case when p.pe_passwd='' then 'E' when p.pe_id=p.pe_passwd then 'F' else 'U' end || ',' ||
       case when row_number() over (partition by cast(o.key as text) collate "C" order by p.pe_id) = 1 and o.kl > 0 then o.loans else 0 end || ',' ||
       case when row_number() over (partition by cast(o.key as text) collate "C" order by p.pe_id) = 1 and o.kr = 9 - o.n then coalesce(j.joined, 0) else 0 end || ',' ||
       p.pe_id
from lib_people p join norvel_outcome o on (rtrim(p.pe_id))=o.key
left join norvel_joined j on j.key = o.key
where length(rtrim(p.pe_id)) between 1 and 8 and o.kr > 0
order by p.pe_id

-- recordLoanOnly
select v, kl, loans from norvel_outcome where readers = 0 and loans > 0 and kl > 0 order by v

-- recordEmptyPasswords, after the outcome
select p.pe_id from lib_people p
where p.pe_passwd='' and length(rtrim(p.pe_id))>0
  and not exists (select 1 from norvel_outcome o where o.kr > 0 and length(rtrim(p.pe_id)) < 9 and o.key=(rtrim(p.pe_id)))
order by 1

-- dropWorkingTables
-- (nothing on this server)

-- exportSnapshot
select pg_export_snapshot()

-- snapshotImport [1]
set transaction isolation level repeatable read

-- snapshotImport [2]
set transaction snapshot '00000003-0000001B-1'

-- recordSetup [1]
set local lock_timeout = '30s'

-- recordSetup [2]
set local max_parallel_workers_per_gather = 0

-- recordSetup [3]
lock table lib_people, lib_jieshu in access share mode

