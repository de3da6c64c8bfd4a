-- passwordFigures
select sum(case when pe_id collate binary=pe_passwd collate binary then 1 else 0 end),
       sum(case when pe_passwd='' or pe_id collate binary=pe_passwd collate binary then 1 else 0 end),
       sum(case when pe_passwd='' and length(rtrim(pe_id))>0 then 1 else 0 end)
from lib_people

-- readersWithEmptyPassword
select cast(pe_id as text) from lib_people
where pe_passwd='' and length(rtrim(pe_id))>0

-- readersToPad n=1
select cast(p.pe_id as text), case when p.pe_passwd='' then 1 else 0 end,
       case when row_number() over (partition by p.pe_id collate binary order by p.pe_id) = 1 then coalesce(m.loans, 0) else 0 end,
       case when row_number() over (partition by p.pe_id collate binary order by p.pe_id) = 1 then coalesce(j.loans, 0) else 0 end
from lib_people p
left join (select rtrim(js_libcard) collate binary as card, count(*) as loans from lib_jieshu where length(rtrim(js_libcard))=1 group by rtrim(js_libcard) collate binary) m on m.card = p.pe_id collate binary
left join (select rtrim(js_libcard) collate binary as card, count(*) as loans from lib_jieshu where length(rtrim(js_libcard))=9 group by rtrim(js_libcard) collate binary) j on j.card = ('00000000'||rtrim(p.pe_id)) collate binary
where length(rtrim(p.pe_id))=1
  and ('00000000'||rtrim(p.pe_id)) collate binary not in (select r.pe_id collate binary from lib_people r)

-- loanOnlyCards n=1
select min(rtrim(lib_jieshu.js_libcard)), count(*)
from lib_jieshu
where length(rtrim(lib_jieshu.js_libcard))=1
  and ('00000000'||rtrim(lib_jieshu.js_libcard)) collate binary not in (select r.pe_id collate binary from lib_people r)
  and rtrim(lib_jieshu.js_libcard) collate binary not in (select r.pe_id collate binary from lib_people r)
group by rtrim(lib_jieshu.js_libcard) collate binary

-- alsoValues lib_fine.fi_card n=1
select min(rtrim("lib_fine"."fi_card")), count(*)
from "lib_fine"
where length(rtrim("lib_fine"."fi_card"))=1
  and ('00000000'||rtrim("lib_fine"."fi_card")) collate binary not in (select r.pe_id collate binary from lib_people r)
group by (rtrim("lib_fine"."fi_card")) collate binary

-- alsoJoined lib_fine.fi_card n=1
select min(cast(p.pe_id as text)), max(a.n)
from lib_people p
join (select (rtrim("lib_fine"."fi_card")) collate binary as card, count(*) as n from "lib_fine" where length(rtrim("lib_fine"."fi_card"))=9 group by (rtrim("lib_fine"."fi_card")) collate binary) a on a.card = ('00000000'||rtrim(p.pe_id)) collate binary
where length(rtrim(p.pe_id))=1
  and ('00000000'||rtrim(p.pe_id)) collate binary not in (select r.pe_id collate binary from lib_people r)
group by a.card

-- caseTwins 9
select p.pe_id, substr('000000000', 1, 9 - length(rtrim(p.pe_id))) || rtrim(p.pe_id), q.pe_id
from lib_people p join lib_people q
  on upper((substr('000000000', 1, 9 - length(rtrim(p.pe_id))) || rtrim(p.pe_id)))=upper(rtrim(q.pe_id))
where length(rtrim(p.pe_id)) between 1 and 8
  and rtrim(p.pe_id) glob '*[^0-9 ]*' and length(rtrim(q.pe_id)) = 9
  and (substr('000000000', 1, 9 - length(rtrim(p.pe_id))) || rtrim(p.pe_id)) collate binary <> rtrim(q.pe_id) collate binary

