# Reads a change record's CSV and its spreadsheet (.xlsx) back, the CSV as a CSV reader does (the
# formula escape, a leading apostrophe, taken off), the sheet with openpyxl, and prints "ok" when
# the sheet holds the same rows: below the header a loan count (the fourth column) is a number cell
# holding that whole number, every other cell a text cell formatted as text.
#
#   python3 sheet_matches_csv.py RECORD.csv RECORD.xlsx
import csv
import sys

import openpyxl

COUNT = 3   # the column of the loan counts

rows = [[c[1:] if c.startswith("'") else c for c in r]
        for r in csv.reader(open(sys.argv[1], encoding='utf-8', newline=''))]
sheet = openpyxl.load_workbook(sys.argv[2]).active
cells = [list(r) for r in sheet.iter_rows()]


def shown(cell):
    if cell.value is None:
        return ''
    if cell.data_type == 'n' and float(cell.value).is_integer():
        return str(int(cell.value))
    return cell.value


def wrong_type(cell, line):
    if cell.value is None:
        return False
    if line > 0 and cell.column - 1 == COUNT and line < len(rows) and rows[line][COUNT].isdigit():
        return cell.data_type != 'n'
    return cell.data_type != 's' or cell.number_format != '@'


got = [[shown(c) for c in r] for r in cells]
wrong = [(c.coordinate, c.data_type, c.number_format) for line, r in enumerate(cells) for c in r
         if line > 0 and wrong_type(c, line)]
if got == rows and not wrong and sheet.title == '变更记录':
    print('ok')
else:
    print(repr({'sheet': got, 'csv': rows, 'wrong type': wrong, 'title': sheet.title}))
