#!/usr/bin/env bash
# Fills a new directory with COUNT empty files whose names have the shapes and mixed case of
# a real photo, download or document folder (a few in other scripts too), for timing the
# lists on a large directory.
#   bench/make_names.sh DIR [COUNT]
set -euo pipefail
dir="$1"
count="${2:-1000000}"
mkdir "$dir"
cd "$dir"
awk -v count="$count" 'BEGIN {
  srand(12);
  split("Report Invoice Meeting Notes budget draft Final summary Scan Holiday Backup " \
        "Contract letter Thesis chapter Presentation Agenda receipt Statement", word, " ");
  split("docx pdf txt JPG jpg png xlsx tar.gz mp3 MOV odt csv", ext, " ");
  split("Ärger café Übersicht naïve résumé Ölpreis", wide, " ");
  for (i = 0; i < count; i++) {
    w = word[int(rand() * 16) + 1];
    e = ext[int(rand() * 12) + 1];
    shape = int(rand() * 8);
    if (shape == 0) name = sprintf("IMG_%08d.%s", 20240000 + i, e);
    else if (shape == 1) name = sprintf("DSC%07d.JPG", i);
    else if (shape == 2) name = sprintf("%s %d (%d).%s", w, 2000 + i % 25, i, e);
    else if (shape == 3) name = sprintf("%s-%04d-%02d-%02d-%d.%s", tolower(w), 2000 + i % 25,
                                        1 + i % 12, 1 + i % 28, i, e);
    else if (shape == 4) name = sprintf("%s_%s_v%d.%s", toupper(w), word[int(rand() * 16) + 1],
                                        i, e);
    else if (shape == 5) name = sprintf("%s %s %d.%s", w, word[int(rand() * 16) + 1], i, e);
    else if (shape == 6) name = sprintf("%s%d.%s", w, i, e);
    else name = sprintf("%s %s %d.%s", (rand() < 0.1 ? wide[int(rand() * 6) + 1] : w),
                        tolower(word[int(rand() * 16) + 1]), i, e);
    printf "%s%c", name, 0;
  }
}' | xargs -0 touch
