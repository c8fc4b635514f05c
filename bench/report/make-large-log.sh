#!/usr/bin/env bash
# Writes a kvz.log of exactly LINES lines (default 1,000,000) as kvz writes it under
# fr_FR: Windows-1252, CR LF, one session a day from 00:00:30 to 23:59:00 with 998 outages
# between, spread evenly, of 11 to 70 seconds.
# Usage: make-large-log.sh OUTPUT [LINES]
set -euo pipefail
output="$1"
lines="${2:-1000000}"
LC_ALL=C awk -v lines="$lines" 'BEGIN {
  split("31 28 31 30 31 30 31 31 30 31 30 31", monthDays, " ")
  day = 14; month = 12; year = 2012
  written = 0
  while (written < lines) {
    date = sprintf("%02d/%02d/%04d", day, month, year)
    printf "D%cmarrage surveillance :%s %c 00:00:30\r\n", 233, date, 224; written++
    for (i = 0; i < 998 && written < lines - 1; i++) {
      down = 60 + i * 86; len = 11 + (i * 7) % 60
      printf "%s %02d:%02d:%02d %02d:%02d:%02d\r\n", date, int(down / 3600), int(down / 60) % 60,
             down % 60, int(len / 3600), int(len / 60) % 60, len % 60; written++
    }
    if (written < lines) { printf "Arr%ct surveillance :%s %c 23:59:00\r\n", 234, date, 224; written++ }
    leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0
    last = monthDays[month] + (month == 2 && leap ? 1 : 0)
    if (++day > last) { day = 1; if (++month > 12) { month = 1; year++ } }
  }
}' >"$output"
