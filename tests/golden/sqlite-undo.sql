-- createTable
create temp table norvel_undo (seq integer, old_number text, new_number text, kind text, pw text,
  loans integer, joined integer, also_joined integer)

-- insertRows 2
insert into norvel_undo (seq, old_number, new_number, kind, pw, loans, joined, also_joined) values
(cast(? as integer), ?, ?, ?, ?, cast(? as bigint), cast(? as bigint), cast(? as bigint)),
(cast(? as integer), ?, ?, ?, ?, cast(? as bigint), cast(? as bigint), cast(? as bigint))

-- preparePlan [1]
create temp table norvel_undo_readers (k text collate binary, n integer, follows integer, empties integer)

-- preparePlan [2]
insert into norvel_undo_readers
select (rtrim(p.pe_id)) collate binary, count(*), sum(case when p.pe_passwd collate binary=p.pe_id collate binary then 1 else 0 end), sum(case when p.pe_passwd='' then 1 else 0 end)
from lib_people p where (rtrim(p.pe_id)) collate binary in (select (new_number) collate binary from norvel_undo union select (old_number) collate binary from norvel_undo) group by (rtrim(p.pe_id)) collate binary

-- preparePlan [3]
create index temp.norvel_undo_readers_k on norvel_undo_readers (k)

-- preparePlan [4]
create temp table norvel_undo_loans (k text collate binary, n integer)

-- preparePlan [5]
insert into norvel_undo_loans
select (rtrim(j.js_libcard)) collate binary, count(*) from lib_jieshu j where (rtrim(j.js_libcard)) collate binary in (select (new_number) collate binary from norvel_undo) group by (rtrim(j.js_libcard)) collate binary

-- preparePlan [6]
create index temp.norvel_undo_loans_k on norvel_undo_loans (k)

-- plan, the loans counted in it
create temp table norvel_undo_plan as
with grp as (select (new_number) collate binary as k, min(seq) as first,
    sum(case when kind = 'R' and old_number <> new_number then 1 else 0 end) as padded,
    sum(case when kind = 'R' and pw = 'F' then 1 else 0 end) as sf, sum(case when kind = 'R' and pw = 'E' then 1 else 0 end) as se,
    sum(case when kind = 'R' and pw = 'X' then 1 else 0 end) as sx, sum(case when kind = 'R' and 1 = 1 then joined else 0 end) as joined,
    sum(case when kind = 'R' and 1 = 1 then also_joined else 0 end) as also_joined
  from norvel_undo group by (new_number) collate binary),
f as (select u.seq, u.old_number, u.new_number, u.kind, u.pw, u.loans,
    coalesce(rn.n, 0) as under_new, coalesce(ro.n, 0) as under_old, coalesce(rn.follows, 0) as follows,
    coalesce(rn.empties, 0) as empties, coalesce(ln.n, 0) as loans_now, coalesce(g.padded, 0) as expected,
    coalesce(g.joined, 0) as joined, coalesce(g.also_joined, 0) as also_joined, coalesce(g.sf, 0) as sf,
    coalesce(g.se, 0) as se, coalesce(g.sx, 0) as sx,
    case when u.seq = g.first then 1 else 2 end as rank_of_new, g.first as first_of_new
  from norvel_undo u
  left join norvel_undo_readers rn on rn.k = (u.new_number) collate binary
  left join norvel_undo_readers ro on ro.k = (u.old_number) collate binary
  left join norvel_undo_loans ln on ln.k = (u.new_number) collate binary
  left join grp g on g.k = (u.new_number) collate binary),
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

-- workingMemory
-- (nothing on this server)

-- readersEstimate
-- (nothing on this server)

-- planStatistics
-- (nothing on this server)

-- planFigures
select action, reason, count(*), sum(case when rank_of_new = 1 then under_new else 0 end), sum(case when rank_of_new = 1 then restores else 0 end),
       sum(case when rank_of_new = 1 then loans_now else 0 end), sum(case when rank_of_new = 1 then (case when under_new < (sf + se + sx) then under_new else (sf + se + sx) end) - restores else 0 end)
from norvel_undo_plan group by action, reason

-- conflicts
select seq, reason from norvel_undo_plan where action = 'C' order by seq

-- leftAsTheyAre
select seq from norvel_undo_plan where action = 'N' and kind = 'R' and old_number <> new_number order by seq

-- takenBack
select cast(seq as text)||','||cast(rank_of_new as text)||','||cast(under_new as text)||','||cast(follows as text)||','||cast(empties as text)||','||
       cast(sf + se as text)||','||cast(sx as text)||','||cast(case when rank_of_new = 1 and action = 'R' then loans_now else 0 end as text)||','||cast(first_of_new as text)
from norvel_undo_plan where action in ('R', 'P') order by seq

-- alsoValues lib_fine.fi_card
select u.seq, count(*) from norvel_undo_plan u join "lib_fine" a on (rtrim(a."fi_card")) collate binary = (u.new_number) collate binary
where u.action = 'R' and u.rank_of_new = 1 group by u.seq

-- moveLoansBack
update lib_jieshu set js_libcard = u.old_number
from norvel_undo_plan u
where u.action = 'R' and u.rank_of_new = 1 and (rtrim(lib_jieshu.js_libcard)) collate binary=(u.new_number) collate binary

-- alsoBack lib_fine.fi_card
update "lib_fine" set "fi_card" = u.old_number
from norvel_undo_plan u
where u.action = 'R' and u.rank_of_new = 1 and (rtrim("lib_fine"."fi_card")) collate binary=(u.new_number) collate binary

-- passwordsBack
update lib_people set pe_passwd = case when u.sf + u.se > 0 and lib_people.pe_passwd collate binary=lib_people.pe_id collate binary then
    case when u.sf > 0 then case when length(rtrim(lib_people.pe_id)) = length(rtrim(u.new_number)) then case when length(rtrim(u.old_number)) >= length(rtrim(u.new_number)) then substr(u.old_number, 1, length(rtrim(u.old_number)) - length(rtrim(u.new_number)))||rtrim(lib_people.pe_id) else substr(rtrim(lib_people.pe_id), length(rtrim(u.new_number)) - length(rtrim(u.old_number)) + 1) end||substr(u.old_number, length(rtrim(u.old_number)) + 1) else u.old_number end else '' end else case when length(rtrim(lib_people.pe_id)) = length(rtrim(u.new_number)) then case when length(rtrim(u.old_number)) >= length(rtrim(u.new_number)) then substr(u.old_number, 1, length(rtrim(u.old_number)) - length(rtrim(u.new_number)))||rtrim(lib_people.pe_id) else substr(rtrim(lib_people.pe_id), length(rtrim(u.new_number)) - length(rtrim(u.old_number)) + 1) end||substr(u.old_number, length(rtrim(u.old_number)) + 1) else u.old_number end end
from norvel_undo_plan u
where u.action in ('R', 'P') and u.rank_of_new = 1 and (rtrim(lib_people.pe_id)) collate binary=(u.new_number) collate binary
  and ((u.sf + u.se > 0 and lib_people.pe_passwd collate binary=lib_people.pe_id collate binary) or (u.sx > 0 and lib_people.pe_passwd=''))

-- readersBack
update lib_people set pe_id = case when length(rtrim(lib_people.pe_id)) = length(rtrim(u.new_number)) then case when length(rtrim(u.old_number)) >= length(rtrim(u.new_number)) then substr(u.old_number, 1, length(rtrim(u.old_number)) - length(rtrim(u.new_number)))||rtrim(lib_people.pe_id) else substr(rtrim(lib_people.pe_id), length(rtrim(u.new_number)) - length(rtrim(u.old_number)) + 1) end||substr(u.old_number, length(rtrim(u.old_number)) + 1) else u.old_number end
from norvel_undo_plan u
where u.action = 'R' and u.kind = 'R' and u.rank_of_new = 1 and (rtrim(lib_people.pe_id)) collate binary=(u.new_number) collate binary

-- dropTable
drop table if exists temp.norvel_undo_plan
drop table if exists temp.norvel_undo_loans
drop table if exists temp.norvel_undo_readers
drop table if exists temp.norvel_undo

