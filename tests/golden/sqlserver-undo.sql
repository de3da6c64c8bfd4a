-- createTable
create table #norvel_undo (seq int, old_number nvarchar(255) collate database_default,
  new_number nvarchar(255) collate database_default, kind char(1), pw char(1), loans bigint, joined bigint,
  also_joined bigint)

-- insertRows 2
insert into #norvel_undo (seq, old_number, new_number, kind, pw, loans, joined, also_joined) values
(cast(? as int), ?, ?, ?, ?, cast(? as bigint), cast(? as bigint), cast(? as bigint)),
(cast(? as int), ?, ?, ?, ?, cast(? as bigint), cast(? as bigint), cast(? as bigint))

-- preparePlan
-- (nothing on this server)

-- plan, the loans counted in it
with ids as (select (new_number) as k from #norvel_undo union select (old_number) from #norvel_undo)
, readers as (select (rtrim(p.pe_id)) as k, count(*) as n,
    sum(case when p.pe_passwd=p.pe_id then 1 else 0 end) as follows,
    sum(case when p.pe_passwd='' then 1 else 0 end) as empties
  from lib_people p where (rtrim(p.pe_id)) in (select k from ids) group by (rtrim(p.pe_id))),
loans as (select (rtrim(j.js_libcard)) as k, count(*) as n from lib_jieshu j
  where (rtrim(j.js_libcard)) in (select (new_number) from #norvel_undo) group by (rtrim(j.js_libcard))),
grp as (select (new_number) as k, min(seq) as first,
    sum(case when kind = 'R' and old_number <> new_number then 1 else 0 end) as padded,
    sum(case when kind = 'R' and pw = 'F' then 1 else 0 end) as sf, sum(case when kind = 'R' and pw = 'E' then 1 else 0 end) as se,
    sum(case when kind = 'R' and pw = 'X' then 1 else 0 end) as sx, sum(case when kind = 'R' and 1 = 1 then joined else 0 end) as joined,
    sum(case when kind = 'R' and 1 = 1 then also_joined else 0 end) as also_joined
  from #norvel_undo group by (new_number)),
f as (select u.seq, u.old_number, u.new_number, u.kind, u.pw, u.loans,
    coalesce(rn.n, 0) as under_new, coalesce(ro.n, 0) as under_old, coalesce(rn.follows, 0) as follows,
    coalesce(rn.empties, 0) as empties, coalesce(ln.n, 0) as loans_now, coalesce(g.padded, 0) as expected,
    coalesce(g.joined, 0) as joined, coalesce(g.also_joined, 0) as also_joined, coalesce(g.sf, 0) as sf,
    coalesce(g.se, 0) as se, coalesce(g.sx, 0) as sx,
    case when u.seq = g.first then 1 else 2 end as rank_of_new, g.first as first_of_new
  from #norvel_undo u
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
into #norvel_undo_plan
from c

-- workingMemory
-- (nothing on this server)

-- readersEstimate
-- (nothing on this server)

-- planStatistics
-- (nothing on this server)

-- planFigures
select action, reason, count(*), sum(case when rank_of_new = 1 then under_new else 0 end), sum(case when rank_of_new = 1 then restores else 0 end),
       sum(case when rank_of_new = 1 then loans_now else 0 end), sum(case when rank_of_new = 1 then (case when under_new < (sf + se + sx) then under_new else (sf + se + sx) end) - restores else 0 end)
from #norvel_undo_plan group by action, reason

-- conflicts
select seq, reason from #norvel_undo_plan where action = 'C' order by seq

-- leftAsTheyAre
select seq from #norvel_undo_plan where action = 'N' and kind = 'R' and old_number <> new_number order by seq

-- takenBack
select cast(seq as varchar(20))+','+cast(rank_of_new as varchar(20))+','+cast(under_new as varchar(20))+','+cast(follows as varchar(20))+','+cast(empties as varchar(20))+','+
       cast(sf + se as varchar(20))+','+cast(sx as varchar(20))+','+cast(case when rank_of_new = 1 and action = 'R' then loans_now else 0 end as varchar(20))+','+cast(first_of_new as varchar(20))
from #norvel_undo_plan where action in ('R', 'P') order by seq

-- alsoValues lib_fine.fi_card
select u.seq, count(*) from #norvel_undo_plan u join "lib_fine" a on (rtrim(a."fi_card")) = (u.new_number)
where u.action = 'R' and u.rank_of_new = 1 group by u.seq

-- moveLoansBack
update lib_jieshu set js_libcard = u.old_number
from #norvel_undo_plan u
where u.action = 'R' and u.rank_of_new = 1 and (rtrim(lib_jieshu.js_libcard))=(u.new_number)

-- alsoBack lib_fine.fi_card
update "lib_fine" set "fi_card" = u.old_number
from #norvel_undo_plan u
where u.action = 'R' and u.rank_of_new = 1 and (rtrim("lib_fine"."fi_card"))=(u.new_number)

-- passwordsBack
update lib_people set pe_passwd = case when u.sf + u.se > 0 and lib_people.pe_passwd=lib_people.pe_id then
    case when u.sf > 0 then case when len(rtrim(lib_people.pe_id)) = len(rtrim(u.new_number)) then case when len(rtrim(u.old_number)) >= len(rtrim(u.new_number)) then substring(u.old_number, 1, len(rtrim(u.old_number)) - len(rtrim(u.new_number)))+rtrim(lib_people.pe_id) else substring(rtrim(lib_people.pe_id), len(rtrim(u.new_number)) - len(rtrim(u.old_number)) + 1, 4000) end+substring(u.old_number, len(rtrim(u.old_number)) + 1, 4000) else u.old_number end else '' end else case when len(rtrim(lib_people.pe_id)) = len(rtrim(u.new_number)) then case when len(rtrim(u.old_number)) >= len(rtrim(u.new_number)) then substring(u.old_number, 1, len(rtrim(u.old_number)) - len(rtrim(u.new_number)))+rtrim(lib_people.pe_id) else substring(rtrim(lib_people.pe_id), len(rtrim(u.new_number)) - len(rtrim(u.old_number)) + 1, 4000) end+substring(u.old_number, len(rtrim(u.old_number)) + 1, 4000) else u.old_number end end
from #norvel_undo_plan u
where u.action in ('R', 'P') and u.rank_of_new = 1 and (rtrim(lib_people.pe_id))=(u.new_number)
  and ((u.sf + u.se > 0 and lib_people.pe_passwd=lib_people.pe_id) or (u.sx > 0 and lib_people.pe_passwd=''))

-- readersBack
update lib_people set pe_id = case when len(rtrim(lib_people.pe_id)) = len(rtrim(u.new_number)) then case when len(rtrim(u.old_number)) >= len(rtrim(u.new_number)) then substring(u.old_number, 1, len(rtrim(u.old_number)) - len(rtrim(u.new_number)))+rtrim(lib_people.pe_id) else substring(rtrim(lib_people.pe_id), len(rtrim(u.new_number)) - len(rtrim(u.old_number)) + 1, 4000) end+substring(u.old_number, len(rtrim(u.old_number)) + 1, 4000) else u.old_number end
from #norvel_undo_plan u
where u.action = 'R' and u.kind = 'R' and u.rank_of_new = 1 and (rtrim(lib_people.pe_id))=(u.new_number)

-- dropTable
drop table #norvel_undo_plan
drop table #norvel_undo

