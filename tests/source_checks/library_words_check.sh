#!/usr/bin/env bash
# What a box or a log line says of a failure is Chinese: a library's or the system's own words reach
# the user only through the one place that turns that library's codes into sentences (and sends
# its words to the console). The table beside this script (library_words.tsv) names, for every
# library the programs link, the calls that get its words and the file allowed to make them: such a
# call anywhere else in the programs' sources (core, launcher, workbench, basicstats, quality) fails
# the check, naming the file and line. With a build folder, every library on the link line of the
# four programs must have its row, so that a library linked anew is not read unseen.
#
#   library_words_check.sh [BUILD_FOLDER]
#   library_words_check.sh --self-test      feeds the check calls it must catch and pass
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
table=${LIBRARY_WORDS_TABLE:-$here/library_words.tsv}
sources=(core launcher workbench basicstats quality)
programs=(veltora tarnix brenvo holvane)

# The table's rows as "library<TAB>calls<TAB>allowed", comments and blank lines left out.
rows() { grep -v '^[[:space:]]*\(#\|$\)' "$table"; }

# The libraries on the link line of `program` in the build folder, one name a line ("libcurl").
linked() {
  local build=$1 program=$2 line
  if [ -f "$build/build.ninja" ]; then
    line=$(ninja -C "$build" -t commands "$program" 2>/dev/null | tail -n 1)
  else
    line=$(cat "$build"/*/CMakeFiles/"$program".dir/link.txt "$build"/*/*/CMakeFiles/"$program".dir/link.txt 2>/dev/null)
  fi
  [ -n "$line" ] || return 1
  tr ' ' '\n' <<<"$line" | sed -nE 's#^-l(.+)$#lib\1#p; s#^(.*/)?(lib[^/]+)\.(so|a)(\.[0-9.]+)?$#\2#p' |
    grep -v '^libveltora' | sort -u
}

status=0
complain() {
  echo "$1"
  status=1
}

# Every library linked has a row.
check_link_lines() {
  local build=$1 program library pattern known
  for program in "${programs[@]}"; do
    local names
    if ! names=$(linked "$build" "$program"); then
      echo "note: no link line of $program in $build (not built here)"
      continue
    fi
    while IFS= read -r library; do
      known=0
      while IFS=$'\t' read -r pattern _ _; do
        # shellcheck disable=SC2254
        case "$library" in $pattern) known=1; break ;; esac
      done < <(rows)
      [ "$known" = 1 ] || complain "library without a row in $(basename "$table"): $library (linked by $program)"
    done <<<"$names"
  done
}

# The hits of every row's calls in the sources below `root`, one a line as "library<TAB>calls<TAB>
# file:line:text". The sources are read whole with their comments blanked out (string literals
# kept: a Tcl variable is named in one), so a call split over lines is found, and a comment that
# speaks of a call, or a line of code that begins with "*", is read for what it is.
read -r -d '' scan <<'PERL'
my @rows;
open(my $table, "<&=", 3) or die "the table is not on descriptor 3";
while (my $row = <$table>) {
  chomp $row;
  my ($library, $calls) = split /\t/, $row;
  push @rows, [$library, $calls] if defined $calls && $calls ne "-";
}
while (my $file = <STDIN>) {
  chomp $file;
  open(my $in, "<", $file) or next;
  my $text = do { local $/; <$in> };
  close $in;
  # Comments become spaces (their line breaks kept); literals, digit separators and code stay.
  my $code = "";
  while ($text =~ m{\G(?:(//[^\n]*)|(/\*.*?(?:\*/|\z))|R"([^(\s"]*)\(.*?\)\3"|"(?:\\.|[^"\\\n])*"|\d'(?=\d)|'(?:\\.|[^'\\\n])*'|[^/"'R\d]+|.)}gs) {
    my $part = $&;
    $part =~ s/[^\n]/ /g if defined $1 || defined $2;
    $code .= $part;
  }
  my @lines = split /\n/, $text, -1;
  for my $row (@rows) {
    my ($library, $calls) = @$row;
    my %seen;
    while ($code =~ /$calls/g) {
      my $line = 1 + (substr($code, 0, $-[0]) =~ tr/\n//);
      print "$library\t$calls\t$file:$line:$lines[$line - 1]\n" unless $seen{$line}++;
    }
  }
}
PERL
hits() {
  (cd "$1" && find "${sources[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort |
    perl -e "$scan" 3< <(rows))
}

# Every call that gets a library's words stands in its library's allowed file.
check_sources() {
  local root=$1 library calls hit file allowed
  declare -A allowedOf
  while IFS=$'\t' read -r library calls allowed; do
    allowedOf["$library"$'\t'"$calls"]=$allowed
  done < <(rows)
  while IFS=$'\t' read -r library calls hit; do
    file=${hit%%:*}
    case " ${allowedOf["$library"$'\t'"$calls"]} " in *" $file "*) continue ;; esac
    complain "library words outside their place ($library: $calls): $hit"
  done < <(hits "$root")
}

self_test() {
  local scratch failed=0
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  mkdir -p "${sources[@]/#/$scratch/}" "$scratch/core/platform" "$scratch/core/io"
  # Calls in the wrong place, one a file: each must be caught.
  local -a caught=(
    'core/io/a.cpp|std::string s = curl_easy_strerror(code);'
    'workbench/b.cpp|const char* t = sqlite3_errmsg(db);'
    'quality/c.cpp|text += e.what();'
    'launcher/d.cpp|text += failure->what ( );'
    'basicstats/e.cpp|out << XML_ErrorString(code);'
    'core/io/f.cpp|ERR_error_string_n(code, buffer, sizeof buffer);'
    'core/io/g.cpp|message = result.description();'
    'workbench/h.cpp|words = std::strerror(errno);'
    'core/io/i.cpp|words = code.message();'
    'core/io/l.cpp|text += failure.\n      what();'
    'core/io/m.cpp|*out = failure.what();'
    'core/io/n.cpp|const auto words = &std::exception::what;'
    'core/io/o.cpp|/* words */ text = e.what(); // of the library'
  )
  # Calls in their place and look-alikes that get no words: each must pass.
  local -a passed=(
    'core/platform/failure_text.cpp|std::string s = std::strerror(errnum) + failure.what();'
    'core/platform/http.cpp|words = curl_easy_strerror(code);'
    'core/io/xml_stream.cpp|noteLibraryWords("expat", XML_ErrorString(code));'
    'core/io/j.cpp|entry->message = Message{kind};'
    'core/io/k.cpp|// A failed call. what() is a sentence of ours.'
    'core/io/p.cpp|/* A failure.what() spoken of\n * over lines: failure->what() */ int n = 1\x27000;'
  )
  local entry one
  for one in "${caught[@]}" "${passed[@]}"; do
    mkdir -p "$scratch/$(dirname "${one%%|*}")"
    printf '%b\n' "${one#*|}" >"$scratch/${one%%|*}"
  done
  local output
  output=$(status=0; check_sources "$scratch"; exit $status)
  for one in "${caught[@]}"; do
    entry=${one%%|*}
    grep -q ": $entry:" <<<"$output" || { echo "self-test: not caught: $entry: ${one#*|}"; failed=1; }
  done
  for one in "${passed[@]}"; do
    entry=${one%%|*}
    ! grep -q ": $entry:" <<<"$output" || { echo "self-test: refused in its place: $entry: ${one#*|}"; failed=1; }
  done
  # A link line with a library the table does not know fails; one it knows passes.
  mkdir -p "$scratch/build/launcher/CMakeFiles/veltora.dir"
  echo "/usr/bin/c++ main.o -o bin/veltora launcher/libveltora_launcher.a /usr/lib/x86_64-linux-gnu/libcurl.so -lz /usr/lib/libunheard.so.2.1" \
    >"$scratch/build/launcher/CMakeFiles/veltora.dir/link.txt"
  output=$(status=0; check_link_lines "$scratch/build"; exit $status)
  grep -q "library without a row in .*: libunheard (linked by veltora)" <<<"$output" ||
    { echo "self-test: an unknown library on the link line was not caught"; failed=1; }
  ! grep -qE "libcurl|libz |libz$|libveltora" <<<"$output" ||
    { echo "self-test: a known library was refused: $output"; failed=1; }
  [ "$failed" = 0 ] && echo "self-test passed"
  return $failed
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit $?
fi
check_sources "$top"
[ -n "${1:-}" ] && check_link_lines "$1"
exit $status
