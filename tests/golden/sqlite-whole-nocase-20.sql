-- workingTables [1]
create temp table norvel_cards as
select K as key, min(V) as v, min(N) as n, sum(R) as readers, sum(F) as follows,
       sum(E) as empties, sum(L) as loans, sum(A) as also
from (
  select (rtrim(pe_id)) collate nocase as K, rtrim(pe_id) as V, length(rtrim(pe_id)) as N, 1 as R,
         case when pe_passwd='' then 0 when pe_id collate nocase=pe_passwd collate nocase then 1 else 0 end as F,
         case when pe_passwd='' then 1 else 0 end as E, 0 as L, 0 as A
  from lib_people where length(rtrim(pe_id)) between 1 and 19
  union all
  select (rtrim(js_libcard)) collate nocase, rtrim(js_libcard), length(rtrim(js_libcard)), 0, 0, 0, 1, 0
  from lib_jieshu where length(rtrim(js_libcard)) between 1 and 19
  union all
  select (rtrim("fi_card")) collate nocase, rtrim("fi_card"), length(rtrim("fi_card")), 0, 0, 0, 0, 1
  from "lib_fine" where length(rtrim("fi_card")) between 1 and 19
) s
group by (K) collate nocase

-- workingTables [2]
create temp table norvel_blocked as
with recursive g(j) as (select 1 union all select j + 1 from g where j < 1)
select c.key, min(g.j) as j
from norvel_cards c join g on g.j <= ((20 - c.n - 1) / 12)
where (substr('00000000000000000000', 1, 12 * g.j) || c.key) collate nocase in (select r.pe_id collate nocase from lib_people r)
group by c.key

-- workingTables [3]
create temp table norvel_fates as
select c.key, c.v, c.n, c.readers, c.follows, c.empties, c.loans, c.also, b.j as blocked,
       case when b.j is null then c.n + 12 * ((20 - c.n - 1) / 12) else c.n + 12 * (b.j - 1) end as q,
       (substr('00000000000000000000', 1, 20 - c.n) || c.key) collate nocase as w
from norvel_cards c
left join norvel_blocked b on b.key = c.key

-- workingTables [4]
create temp table norvel_claims as
select w, min(q) as mq from norvel_fates where blocked is null and readers > 0 group by (w) collate nocase

-- workingTables [5]
create temp table norvel_outcome as
with taken as (
  select w from norvel_fates g where blocked is null
    and (g.w) collate nocase in (select r.pe_id collate nocase from lib_people r)
  group by (w) collate nocase
)
select f.key, f.v, f.n, f.readers, f.follows, f.empties, f.loans, f.also, f.q, f.w,
  case when f.blocked is not null then 12 * (f.blocked - 1)
       when t.w is null and f.q = cl.mq then 20 - f.n else 12 * ((20 - f.n - 1) / 12) end as kr,
  case when f.blocked is not null then 12 * (f.blocked - 1)
       when t.w is null and (cl.mq is null or cl.mq >= f.q) then 20 - f.n else 12 * ((20 - f.n - 1) / 12) end as kl,
  case when f.readers = 0 then null
       when f.blocked is not null then f.n + 12 * (f.blocked - 1)
       when t.w is null and f.q = cl.mq then null else f.q end as cp
from norvel_fates f
left join norvel_claims cl on (cl.w) collate nocase=(f.w) collate nocase
left join taken t on (t.w) collate nocase=(f.w) collate nocase

-- presentLengths
select distinct n from norvel_outcome

-- collisions
select cast(case when o.kr > 0 then substr('00000000000000000000', 1, o.kr) || rtrim(p.pe_id) else p.pe_id end as text), o.cp
from lib_people p join norvel_outcome o on (rtrim(p.pe_id)) collate nocase=(o.key) collate nocase
where length(rtrim(p.pe_id)) between 1 and 19 and o.cp is not null
order by o.cp, cast(p.pe_id as text)

-- passwordsToSettle, counted
select count(*) from lib_people
where (pe_id collate nocase=pe_passwd collate nocase or pe_passwd='')
  and pe_passwd is not pe_id collate binary

-- passwordsToSettle
update lib_people set pe_passwd = pe_id
where (pe_id collate nocase=pe_passwd collate nocase or pe_passwd='')
  and pe_passwd is not pe_id collate binary

-- padLoans
update lib_jieshu not indexed set js_libcard = substr('00000000000000000000', 1, o.kl) || rtrim(lib_jieshu.js_libcard)
from norvel_outcome o
where length(rtrim(lib_jieshu.js_libcard)) between 1 and 19 and o.kl > 0
  and (rtrim(lib_jieshu.js_libcard)) collate nocase=(o.key) collate nocase

-- padAlso lib_fine.fi_card
update "lib_fine" set "fi_card" = substr('00000000000000000000', 1, o.kl) || rtrim("lib_fine"."fi_card")
from norvel_outcome o
where length(rtrim("lib_fine"."fi_card")) between 1 and 19 and o.kl > 0
  and (rtrim("lib_fine"."fi_card")) collate nocase=(o.key) collate nocase

-- padReaders
update lib_people not indexed set pe_id = substr('00000000000000000000', 1, o.kr) || rtrim(lib_people.pe_id),
  pe_passwd = case when rtrim(lib_people.pe_passwd) = rtrim(lib_people.pe_id) collate binary then substr('00000000000000000000', 1, o.kr) || rtrim(lib_people.pe_id) else lib_people.pe_passwd end
from norvel_outcome o
where length(rtrim(lib_people.pe_id)) between 1 and 19 and o.kr > 0
  and (rtrim(lib_people.pe_id)) collate nocase=(o.key) collate nocase

-- recordAlso lib_fine.fi_card
select min(rtrim("lib_fine"."fi_card")), o.kl, count(*)
from "lib_fine" join norvel_outcome o on (rtrim("lib_fine"."fi_card")) collate nocase = (o.key) collate nocase
where length(rtrim("lib_fine"."fi_card")) between 1 and 19 and o.kl > 0
group by o.key, o.kl
order by 1

-- recordAlsoJoined lib_fine.fi_card
select o.v, o.kr, a.vals
from norvel_outcome o
join (select (rtrim("lib_fine"."fi_card")) collate nocase as w, count(*) as vals from "lib_fine" where length(rtrim("lib_fine"."fi_card"))=20 group by (rtrim("lib_fine"."fi_card")) collate nocase) a on (a.w) collate nocase=(o.w) collate nocase
where o.readers > 0 and o.kr = 20 - o.n
order by 1

-- joinedLoans
create temp table norvel_joined as
select key, sum(loans) as joined from (
  select o.key, e.loans from norvel_outcome o join norvel_outcome e on (e.w) collate nocase=(o.w) collate nocase
  where o.readers > 0 and o.kr = 20 - o.n and e.readers = 0 and e.q < o.q and e.kl = 20 - e.n and e.loans > 0
  union all
  select o.key, a.loans from norvel_outcome o
  join (select (rtrim(js_libcard)) collate nocase as w, count(*) as loans
        from lib_jieshu where length(rtrim(js_libcard))=20
        group by (rtrim(js_libcard)) collate nocase) a on (a.w) collate nocase=(o.w) collate nocase
  where o.readers > 0 and o.kr = 20 - o.n
) j group by (key) collate nocase

-- figures, with the joined loans
select o.n, o.q, o.cp, o.kr, o.kl, sum(o.readers), sum(o.loans), sum(o.follows), sum(o.also),
       sum(case when o.readers > 0 and o.kr = 20 - o.n then coalesce(j.joined, 0) else 0 end)
from norvel_outcome o left join norvel_joined j on j.key = o.key
group by o.n, o.q, o.cp, o.kr, o.kl

-- emptyPasswordsFilled
select count(*) from lib_people
where pe_passwd='' and length(rtrim(pe_id))>0

-- recordReaders
select o.kr || ',' ||
       case when p.pe_passwd='' then 'E' when p.pe_id collate nocase=p.pe_passwd collate nocase then 'F' else 'U' end || ',' ||
       case when row_number() over (partition by o.key order by p.pe_id) = 1 and o.kl > 0 then o.loans else 0 end || ',' ||
       case when row_number() over (partition by o.key order by p.pe_id) = 1 and o.kr = 20 - o.n then coalesce(j.joined, 0) else 0 end || ',' ||
       cast(p.pe_id as text)
from lib_people p join norvel_outcome o on (rtrim(p.pe_id)) collate nocase=(o.key) collate nocase
left join norvel_joined j on j.key = o.key
where length(rtrim(p.pe_id)) between 1 and 19 and o.kr > 0
order by cast(p.pe_id as text)

-- recordLoanOnly
select v, kl, loans from norvel_outcome where readers = 0 and loans > 0 and kl > 0 order by v

-- recordEmptyPasswords, after the outcome
select cast(p.pe_id as text) from lib_people p
where p.pe_passwd='' and length(rtrim(p.pe_id))>0
  and not (length(rtrim(p.pe_id)) < 20 and (rtrim(p.pe_id)) collate nocase in (select (o.key) collate nocase from norvel_outcome o where o.kr > 0))
order by 1

-- dropWorkingTables
drop table if exists temp.norvel_joined
drop table if exists temp.norvel_outcome
drop table if exists temp.norvel_claims
drop table if exists temp.norvel_fates
drop table if exists temp.norvel_blocked
drop table if exists temp.norvel_cards

