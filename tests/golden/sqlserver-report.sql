-- passwordFigures
select sum(case when pe_id=pe_passwd then 1 else 0 end),
       sum(case when pe_passwd='' or pe_id=pe_passwd then 1 else 0 end),
       sum(case when pe_passwd='' and len(rtrim(pe_id))>0 then 1 else 0 end)
from lib_people

-- readersWithEmptyPassword
select pe_id from lib_people
where pe_passwd='' and len(rtrim(pe_id))>0

-- readersToPad n=1
select p.pe_id, case when p.pe_passwd='' then 1 else 0 end,
       case when row_number() over (partition by p.pe_id order by p.pe_id) = 1 then coalesce(m.loans, 0) else 0 end,
       case when row_number() over (partition by p.pe_id order by p.pe_id) = 1 then coalesce(j.loans, 0) else 0 end
from lib_people p
left join (select js_libcard as card, count(*) as loans from lib_jieshu where len(rtrim(js_libcard))=1 group by js_libcard) m on m.card = p.pe_id
left join (select js_libcard as card, count(*) as loans from lib_jieshu where len(rtrim(js_libcard))=9 group by js_libcard) j on j.card = '00000000'+rtrim(p.pe_id)
where len(rtrim(p.pe_id))=1
  and '00000000'+rtrim(p.pe_id) not in (select r.pe_id from lib_people r)

-- loanOnlyCards n=1
select min(rtrim(lib_jieshu.js_libcard)), count(*)
from lib_jieshu
where len(rtrim(lib_jieshu.js_libcard))=1
  and '00000000'+rtrim(lib_jieshu.js_libcard) not in (select r.pe_id from lib_people r)
  and lib_jieshu.js_libcard not in (select r.pe_id from lib_people r)
group by lib_jieshu.js_libcard

-- alsoValues lib_fine.fi_card n=1
select min(rtrim("lib_fine"."fi_card")), count(*)
from "lib_fine"
where len(rtrim("lib_fine"."fi_card"))=1
  and '00000000'+rtrim("lib_fine"."fi_card") not in (select r.pe_id from lib_people r)
group by (rtrim("lib_fine"."fi_card"))

-- alsoJoined lib_fine.fi_card n=1
select min(p.pe_id), max(a.n)
from lib_people p
join (select (rtrim("lib_fine"."fi_card")) as card, count(*) as n from "lib_fine" where len(rtrim("lib_fine"."fi_card"))=9 group by (rtrim("lib_fine"."fi_card"))) a on a.card = '00000000'+rtrim(p.pe_id)
where len(rtrim(p.pe_id))=1
  and '00000000'+rtrim(p.pe_id) not in (select r.pe_id from lib_people r)
group by a.card

