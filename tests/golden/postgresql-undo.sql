-- createTable
create temp table norvel_undo on commit drop as
select cast(0 as integer) as seq, cast(p.pe_id as text) as old_number, cast(p.pe_id as text) as new_number,
  cast('' as text) as kind, cast('' as text) as pw, cast(0 as integer) as loans, cast(0 as integer) as joined,
  cast(0 as integer) as also_joined from lib_people p where 1 = 0

-- insertRows 2
insert into norvel_undo (seq, old_number, new_number, kind, pw, loans, joined, also_joined)
select * from unnest(cast(? as integer[]), cast(? as text[]), cast(? as text[]), cast(? as text[]),
  cast(? as text[]), cast(? as integer[]), cast(? as integer[]), cast(? as integer[]))

-- preparePlan [1]
set local default_statistics_target = 10

-- preparePlan [2]
analyze norvel_undo

-- preparePlan [3]
set local jit = off

-- plan, the loans counted in it
create temp table norvel_undo_plan on commit drop as
with ids as (select (new_number) as k from norvel_undo union select (old_number) from norvel_undo)
, readers as (select (rtrim(p.pe_id)) as k, count(*) as n,
    sum(case when p.pe_passwd=p.pe_id then 1 else 0 end) as follows,
    sum(case when p.pe_passwd='' then 1 else 0 end) as empties
  from lib_people p where (rtrim(p.pe_id)) in (select k from ids) group by (rtrim(p.pe_id))),
loans as (select (rtrim(j.js_libcard)) as k, sum(j.loans) as n from (select js_libcard, cast(count(*) as integer) as loans from lib_jieshu group by js_libcard offset 0) j
  where (rtrim(j.js_libcard)) in (select (new_number) from norvel_undo) group by (rtrim(j.js_libcard))),
grp as (select (new_number) as k, min(seq) as first,
    sum(case when kind = 'R' and old_number <> new_number then 1 else 0 end) as padded,
    sum(case when kind = 'R' and pw = 'F' then 1 else 0 end) as sf, sum(case when kind = 'R' and pw = 'E' then 1 else 0 end) as se,
    sum(case when kind = 'R' and pw = 'X' then 1 else 0 end) as sx, sum(case when kind = 'R' and 1 = 1 then joined else 0 end) as joined,
    sum(case when kind = 'R' and 1 = 1 then also_joined else 0 end) as also_joined
  from norvel_undo group by (new_number)),
f as (select u.seq, u.old_number, u.new_number, u.kind, u.pw, u.loans,
    coalesce(rn.n, 0) as under_new, coalesce(ro.n, 0) as under_old, coalesce(rn.follows, 0) as follows,
    coalesce(rn.empties, 0) as empties, coalesce(ln.n, 0) as loans_now, coalesce(g.padded, 0) as expected,
    coalesce(g.joined, 0) as joined, coalesce(g.also_joined, 0) as also_joined, coalesce(g.sf, 0) as sf,
    coalesce(g.se, 0) as se, coalesce(g.sx, 0) as sx,
    case when u.seq = g.first then 1 else 2 end as rank_of_new, g.first as first_of_new
  from norvel_undo u
  left join readers rn on rn.k = (u.new_number)
  left join readers ro on ro.k = (u.old_number)
  left join loans ln on ln.k = (u.new_number)
  left join grp g on g.k = (u.new_number)),
c as (select f.*,
  case when f.kind = 'R' and f.under_new = 0 then ''
       when f.kind = 'R' and f.old_number <> f.new_number and f.under_old > 0 then 'O'
       when f.kind = 'R' and f.old_number <> f.new_number and f.under_new > f.expected then 'M'
       when f.kind = 'R' and f.old_number <> f.new_number and f.joined > 0 then 'J'
       when f.kind = 'R' and f.old_number <> f.new_number and f.also_joined > 0 then 'K'
       when f.kind = 'R' and ((f.sf > 0 and f.se > 0 and f.follows > 0) or (f.sf + f.se > 0 and f.follows > f.sf + f.se)
                              or (f.sx > 0 and f.empties > f.sx)) then 'D'
       when f.kind in ('L', 'A') and (f.under_new > 0 or f.under_old > 0) then 'L'
       else '' end as reason
  from f)
select c.*,
  case when c.reason <> '' then 'C'
       when c.kind = 'R' and c.under_new = 0 then 'N'
       when c.kind = 'R' and c.old_number = c.new_number then 'P'
       when c.kind = 'R' then 'R'
       when c.kind = 'L' and c.loans_now > 0 then 'R'
       when c.kind = 'A' then 'R'
       else 'N' end as action,
  case when c.kind = 'R' and c.reason = '' and c.under_new > 0
       then (case when c.sf + c.se > 0 then c.follows else 0 end) + (case when c.sx > 0 then c.empties else 0 end)
       else 0 end as restores
from c

-- plan, the loans counted by their update
create temp table norvel_undo_plan on commit drop as
with ids as (select (new_number) as k from norvel_undo union select (old_number) from norvel_undo)
, readers as (select (rtrim(p.pe_id)) as k, count(*) as n,
    sum(case when p.pe_passwd=p.pe_id then 1 else 0 end) as follows,
    sum(case when p.pe_passwd='' then 1 else 0 end) as empties
  from lib_people p where (rtrim(p.pe_id)) in (select k from ids) group by (rtrim(p.pe_id))),
grp as (select (new_number) as k, min(seq) as first,
    sum(case when kind = 'R' and old_number <> new_number then 1 else 0 end) as padded,
    sum(case when kind = 'R' and pw = 'F' then 1 else 0 end) as sf, sum(case when kind = 'R' and pw = 'E' then 1 else 0 end) as se,
    sum(case when kind = 'R' and pw = 'X' then 1 else 0 end) as sx, sum(case when kind = 'R' and 1 = 1 then joined else 0 end) as joined,
    sum(case when kind = 'R' and 1 = 1 then also_joined else 0 end) as also_joined
  from norvel_undo group by (new_number)),
f as (select u.seq, u.old_number, u.new_number, u.kind, u.pw, u.loans,
    coalesce(rn.n, 0) as under_new, coalesce(ro.n, 0) as under_old, coalesce(rn.follows, 0) as follows,
    coalesce(rn.empties, 0) as empties, 0 as loans_now, coalesce(g.padded, 0) as expected,
    coalesce(g.joined, 0) as joined, coalesce(g.also_joined, 0) as also_joined, coalesce(g.sf, 0) as sf,
    coalesce(g.se, 0) as se, coalesce(g.sx, 0) as sx,
    case when u.seq = g.first then 1 else 2 end as rank_of_new, g.first as first_of_new
  from norvel_undo u
  left join readers rn on rn.k = (u.new_number)
  left join readers ro on ro.k = (u.old_number)
  left join grp g on g.k = (u.new_number)),
c as (select f.*,
  case when f.kind = 'R' and f.under_new = 0 then ''
       when f.kind = 'R' and f.old_number <> f.new_number and f.under_old > 0 then 'O'
       when f.kind = 'R' and f.old_number <> f.new_number and f.under_new > f.expected then 'M'
       when f.kind = 'R' and f.old_number <> f.new_number and f.joined > 0 then 'J'
       when f.kind = 'R' and f.old_number <> f.new_number and f.also_joined > 0 then 'K'
       when f.kind = 'R' and ((f.sf > 0 and f.se > 0 and f.follows > 0) or (f.sf + f.se > 0 and f.follows > f.sf + f.se)
                              or (f.sx > 0 and f.empties > f.sx)) then 'D'
       when f.kind in ('L', 'A') and (f.under_new > 0 or f.under_old > 0) then 'L'
       else '' end as reason
  from f)
select c.*,
  case when c.reason <> '' then 'C'
       when c.kind = 'R' and c.under_new = 0 then 'N'
       when c.kind = 'R' and c.old_number = c.new_number then 'P'
       when c.kind = 'R' then 'R'
       when c.kind = 'L' then 'R'
       when c.kind = 'A' then 'R'
       else 'N' end as action,
  case when c.kind = 'R' and c.reason = '' and c.under_new > 0
       then (case when c.sf + c.se > 0 then c.follows else 0 end) + (case when c.sx > 0 then c.empties else 0 end)
       else 0 end as restores
from c

-- workingMemory
select set_config('temp_buffers', '256MB', true) where pg_my_temp_schema() = 0

-- readersEstimate
select cast(reltuples as bigint) from pg_class where oid = to_regclass('lib_people')

-- plan, every reader
create temp table norvel_undo_plan on commit drop as
with readers as (select (rtrim(p.pe_id)) as k, count(*) as n,
    sum(case when p.pe_passwd=p.pe_id then 1 else 0 end) as follows,
    sum(case when p.pe_passwd='' then 1 else 0 end) as empties
  from lib_people p group by (rtrim(p.pe_id))),
grp as (select (new_number) as k, min(seq) as first,
    sum(case when kind = 'R' and old_number <> new_number then 1 else 0 end) as padded,
    sum(case when kind = 'R' and pw = 'F' then 1 else 0 end) as sf, sum(case when kind = 'R' and pw = 'E' then 1 else 0 end) as se,
    sum(case when kind = 'R' and pw = 'X' then 1 else 0 end) as sx, sum(case when kind = 'R' and 1 = 1 then joined else 0 end) as joined,
    sum(case when kind = 'R' and 1 = 1 then also_joined else 0 end) as also_joined
  from norvel_undo group by (new_number)),
f as (select u.seq, u.old_number, u.new_number, u.kind, u.pw, u.loans,
    coalesce(rn.n, 0) as under_new, coalesce(ro.n, 0) as under_old, coalesce(rn.follows, 0) as follows,
    coalesce(rn.empties, 0) as empties, 0 as loans_now, coalesce(g.padded, 0) as expected,
    coalesce(g.joined, 0) as joined, coalesce(g.also_joined, 0) as also_joined, coalesce(g.sf, 0) as sf,
    coalesce(g.se, 0) as se, coalesce(g.sx, 0) as sx,
    case when u.seq = g.first then 1 else 2 end as rank_of_new, g.first as first_of_new
  from norvel_undo u
  left join readers rn on rn.k = (u.new_number)
  left join readers ro on ro.k = (u.old_number)
  left join grp g on g.k = (u.new_number)),
c as (select f.*,
  case when f.kind = 'R' and f.under_new = 0 then ''
       when f.kind = 'R' and f.old_number <> f.new_number and f.under_old > 0 then 'O'
       when f.kind = 'R' and f.old_number <> f.new_number and f.under_new > f.expected then 'M'
       when f.kind = 'R' and f.old_number <> f.new_number and f.joined > 0 then 'J'
       when f.kind = 'R' and f.old_number <> f.new_number and f.also_joined > 0 then 'K'
       when f.kind = 'R' and ((f.sf > 0 and f.se > 0 and f.follows > 0) or (f.sf + f.se > 0 and f.follows > f.sf + f.se)
                              or (f.sx > 0 and f.empties > f.sx)) then 'D'
       when f.kind in ('L', 'A') and (f.under_new > 0 or f.under_old > 0) then 'L'
       else '' end as reason
  from f)
select c.*,
  case when c.reason <> '' then 'C'
       when c.kind = 'R' and c.under_new = 0 then 'N'
       when c.kind = 'R' and c.old_number = c.new_number then 'P'
       when c.kind = 'R' then 'R'
       when c.kind = 'L' then 'R'
       when c.kind = 'A' then 'R'
       else 'N' end as action,
  case when c.kind = 'R' and c.reason = '' and c.under_new > 0
       then (case when c.sf + c.se > 0 then c.follows else 0 end) + (case when c.sx > 0 then c.empties else 0 end)
       else 0 end as restores
from c

-- planStatistics
analyze norvel_undo_plan

-- planFigures
select action, reason, count(*), sum(case when rank_of_new = 1 then under_new else 0 end), sum(case when rank_of_new = 1 then restores else 0 end),
       sum(case when rank_of_new = 1 then loans_now else 0 end), sum(case when rank_of_new = 1 then (case when under_new < (sf + se + sx) then under_new else (sf + se + sx) end) - restores else 0 end)
from norvel_undo_plan group by action, reason

-- conflicts
select seq, reason from norvel_undo_plan where action = 'C' order by seq

-- leftAsTheyAre
select seq from norvel_undo_plan where action = 'N' and kind = 'R' and old_number <> new_number order by seq

-- takenBack
select string_agg(cast(seq as text)||','||cast(rank_of_new as text)||','||cast(under_new as text)||','||cast(follows as text)||','||cast(empties as text)||','||
       cast(sf + se as text)||','||cast(sx as text)||','||cast(case when rank_of_new = 1 and action = 'R' then loans_now else 0 end as text)||','||cast(first_of_new as text), ';')
from norvel_undo_plan where action in ('R', 'P') group by seq / 4096

-- alsoValues lib_fine.fi_card
select u.seq, count(*) from norvel_undo_plan u join "lib_fine" a on (rtrim(a."fi_card")) = (u.new_number)
where u.action = 'R' and u.rank_of_new = 1 group by u.seq

-- moveLoansBack
with moved as (
update lib_jieshu set js_libcard = u.old_number
from norvel_undo_plan u
where u.action = 'R' and u.rank_of_new = 1 and (rtrim(lib_jieshu.js_libcard))=(u.new_number)
returning u.seq)
select string_agg(line, ';') from (select seq, cast(seq as text)||','||cast(count(*) as text) as line from moved group by seq) m
group by seq / 4096

-- alsoBack lib_fine.fi_card
update "lib_fine" set "fi_card" = u.old_number
from norvel_undo_plan u
where u.action = 'R' and u.rank_of_new = 1 and (rtrim("lib_fine"."fi_card"))=(u.new_number)

-- passwordsBack
update lib_people set pe_passwd = case when u.sf + u.se > 0 and lib_people.pe_passwd=lib_people.pe_id then
    case when u.sf > 0 then case when length(rtrim(lib_people.pe_id)) = length(rtrim(u.new_number)) then case when length(rtrim(u.old_number)) >= length(rtrim(u.new_number)) then substr(u.old_number, 1, length(rtrim(u.old_number)) - length(rtrim(u.new_number)))||rtrim(lib_people.pe_id) else substr(rtrim(lib_people.pe_id), length(rtrim(u.new_number)) - length(rtrim(u.old_number)) + 1) end||substr(u.old_number, length(rtrim(u.old_number)) + 1) else u.old_number end else '' end else case when length(rtrim(lib_people.pe_id)) = length(rtrim(u.new_number)) then case when length(rtrim(u.old_number)) >= length(rtrim(u.new_number)) then substr(u.old_number, 1, length(rtrim(u.old_number)) - length(rtrim(u.new_number)))||rtrim(lib_people.pe_id) else substr(rtrim(lib_people.pe_id), length(rtrim(u.new_number)) - length(rtrim(u.old_number)) + 1) end||substr(u.old_number, length(rtrim(u.old_number)) + 1) else u.old_number end end
from norvel_undo_plan u
where u.action in ('R', 'P') and u.rank_of_new = 1 and (rtrim(lib_people.pe_id))=(u.new_number)
  and ((u.sf + u.se > 0 and lib_people.pe_passwd=lib_people.pe_id) or (u.sx > 0 and lib_people.pe_passwd=''))

-- readersBack
update lib_people set pe_id = case when length(rtrim(lib_people.pe_id)) = length(rtrim(u.new_number)) then case when length(rtrim(u.old_number)) >= length(rtrim(u.new_number)) then substr(u.old_number, 1, length(rtrim(u.old_number)) - length(rtrim(u.new_number)))||rtrim(lib_people.pe_id) else substr(rtrim(lib_people.pe_id), length(rtrim(u.new_number)) - length(rtrim(u.old_number)) + 1) end||substr(u.old_number, length(rtrim(u.old_number)) + 1) else u.old_number end
from norvel_undo_plan u
where u.action = 'R' and u.kind = 'R' and u.rank_of_new = 1 and (rtrim(lib_people.pe_id))=(u.new_number)

-- dropTable
-- (nothing on this server)

