#!/usr/bin/env bash
# What a box or a log line says of a failure is Chinese: a library's or the system's own words reach
# the user only through the one place that turns that library's codes into sentences (and sends
# its words to the console). Each way of getting a library's message is allowed in that place alone:
# anywhere else in the programs' sources (core, launcher, workbench, basicstats, quality) this check
# fails and names the file and line. A caught exception is read only through describeFailure.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top" || exit 2

# pattern (grep -E) | the files allowed to use it (blank-separated)
rules=(
  '\.what\(\)|core/platform/failure_text.cpp core/io/json_parse.h'
  '\bstrerror(_r)?\(|core/platform/failure_text.cpp'
  '\.message\(\)|core/platform/failure_text.cpp'
  'curl_easy_strerror|CURLOPT_ERRORBUFFER|core/platform/http.cpp'
  'sqlite3_errmsg|sqlite3_errstr|workbench/library/sqlite_failure.cpp'
  'zip_strerror|zip_error_strerror|zip_file_strerror|core/platform/zip.cpp'
  'cairo_status_to_string|core/chart/render.cpp'
  'u_errorName|core/platform/encoding.cpp'
  'pcre2_get_error_message|core/text/regex.cpp'
  'Tcl_GetStringResult|core/ui/interp.cpp'
)

status=0
for rule in "${rules[@]}"; do
  allowed=${rule##*|}
  pattern=${rule%|*}
  while IFS= read -r hit; do
    file=${hit%%:*}
    case " $allowed " in *" $file "*) continue ;; esac
    echo "library words outside their place ($pattern): $hit"
    status=1
  done < <(grep -rnE --include=*.cpp --include=*.h "$pattern" core launcher workbench basicstats quality)
done
exit $status
