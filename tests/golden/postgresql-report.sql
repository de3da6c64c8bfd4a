-- passwordFigures
select sum(case when pe_id=pe_passwd then 1 else 0 end),
       sum(case when pe_passwd='' or pe_id=pe_passwd then 1 else 0 end),
       sum(case when pe_passwd='' and length(rtrim(pe_id))>0 then 1 else 0 end)
from lib_people

-- readersWithEmptyPassword
select pe_id from lib_people
where pe_passwd='' and length(rtrim(pe_id))>0

-- readersToPad n=1
select p.pe_id, case when p.pe_passwd='' then 1 else 0 end,
       case when row_number() over (partition by p.pe_id order by p.pe_id) = 1 then coalesce(m.loans, 0) else 0 end,
       case when row_number() over (partition by p.pe_id order by p.pe_id) = 1 then coalesce(j.loans, 0) else 0 end
from lib_people p
left join (select rtrim(js_libcard) as card, count(*) as loans from lib_jieshu where length(rtrim(js_libcard))=1 group by rtrim(js_libcard)) m on m.card = p.pe_id
left join (select rtrim(js_libcard) as card, count(*) as loans from lib_jieshu where length(rtrim(js_libcard))=9 group by rtrim(js_libcard)) j on j.card = ('00000000'||rtrim(p.pe_id))
where length(rtrim(p.pe_id))=1
  and not exists (select 1 from lib_people r where r.pe_id=('00000000'||rtrim(p.pe_id)))

-- loanOnlyCards n=1
select min(rtrim(lib_jieshu.js_libcard)), count(*)
from lib_jieshu
where length(rtrim(lib_jieshu.js_libcard))=1
  and not exists (select 1 from lib_people r where r.pe_id=('00000000'||rtrim(lib_jieshu.js_libcard)))
  and not exists (select 1 from lib_people r where r.pe_id=rtrim(lib_jieshu.js_libcard))
group by rtrim(lib_jieshu.js_libcard)

-- alsoValues lib_fine.fi_card n=1
select min(rtrim("lib_fine"."fi_card")), count(*)
from "lib_fine"
where length(rtrim("lib_fine"."fi_card"))=1
  and not exists (select 1 from lib_people r where r.pe_id=('00000000'||rtrim("lib_fine"."fi_card")))
group by (rtrim("lib_fine"."fi_card"))

-- alsoJoined lib_fine.fi_card n=1
select min(p.pe_id), max(a.n)
from lib_people p
join (select (rtrim("lib_fine"."fi_card")) as card, count(*) as n from "lib_fine" where length(rtrim("lib_fine"."fi_card"))=9 group by (rtrim("lib_fine"."fi_card"))) a on a.card = ('00000000'||rtrim(p.pe_id))
where length(rtrim(p.pe_id))=1
  and not exists (select 1 from lib_people r where r.pe_id=('00000000'||rtrim(p.pe_id)))
group by a.card

-- caseTwins 9
select p.pe_id, repeat('0', 9 - length(rtrim(p.pe_id))) || rtrim(p.pe_id), q.pe_id
from lib_people p join lib_people q
  on lower(normalize((repeat('0', 9 - length(rtrim(p.pe_id))) || rtrim(p.pe_id)), NFKC))=lower(normalize(rtrim(q.pe_id), NFKC))
where length(rtrim(p.pe_id)) between 1 and 8
  and rtrim(p.pe_id) ~ '[^0-9 ]' and length(rtrim(q.pe_id)) = 9
  and (repeat('0', 9 - length(rtrim(p.pe_id))) || rtrim(p.pe_id)) <> rtrim(q.pe_id)

-- databaseEncoding
select getdatabaseencoding()

