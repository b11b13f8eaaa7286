# shellcheck shell=bash
# Sourced by the project's scripts: the rule for numbers, for lists of names and for switches, the
# settings read from the environment, and the help.
#
# A number is a decimal whole number: digits only, leading zeros allowed and ignored ("08" is 8,
# "010" is 10); no sign, no "0x" hexadecimal, no octal, no spaces, not empty. Anything else, or a
# number out of the range it has, is refused with status 2 and a line naming it. A minus goes in
# front only where the range reaches below zero (libFuzzer's counts).
# A list of names is separated by any whitespace (spaces, tabs, line feeds alike); every name is
# checked, and a list without any name is refused; a name given alone (a flavour) is checked the same
# way. A switch is ON or OFF, nothing else; ccache's own switches (CCACHE_DEPEND, CCACHE_NODEPEND)
# take what ccache takes: any value but 0, false, no and disable, in any case.
# A refused text is shown quoted as the shell quotes it ('x', or $'a\nb' when it holds a control
# character), so the refusal stays one line.
#
# A script sets c_usage; refuse <text> says the text after the script's name, the usage (and what
# the script's bv_refuse_more adds, where it defines one) and exits 2. The help reads the script's
# own description from the folder of this file.

bv_self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/${0##*/}"

refuse() {
  echo "${0##*/}: $1" >&2
  echo "usage: $c_usage" >&2
  if declare -F bv_refuse_more >/dev/null; then bv_refuse_more >&2; fi
  exit 2
}

# bv_number <variable> <what> <text> <min> <max>: the text's value, in decimal, into the variable;
# else refuse "<what> is a decimal whole number from <min> to <max>, not '<text>'". A minus may stand
# in front of the digits only where <min> is below zero ("-0" is 0). The value is compared with the
# range by its digits, so no number is too long for the check and every range holds exactly.
bv_number() {
  local sign="" digits="$3"
  if [[ "$4" == -* && "$digits" == -* ]]; then
    sign=-
    digits="${digits#-}"
  fi
  if [[ "$digits" =~ ^[0-9]+$ ]]; then
    digits="${digits#"${digits%%[!0]*}"}"
    [ -n "$digits" ] || { digits=0; sign=""; }
    if ! bv_below "$sign$digits" "$4" && ! bv_below "$5" "$sign$digits"; then
      printf -v "$1" '%s' "$sign$digits"
      return 0
    fi
  fi
  refuse "$2 is a decimal whole number from $4 to $5, not ${3@Q}"
}

# bv_below <a> <b>: whether the whole number a is below b; both are decimal texts without leading
# zeros, a minus only in front of a number other than 0.
bv_below() {
  if [[ "$1" == -* ]]; then
    [[ "$2" == -* ]] || return 0
    bv_digits_above "${1#-}" "${2#-}"
  else
    [[ "$2" != -* ]] && bv_digits_above "$2" "$1"
  fi
}

# bv_digits_above <a> <b>: whether the digits a, without leading zeros, give more than b.
bv_digits_above() {
  local LC_ALL=C
  [ "${#1}" -gt "${#2}" ] || { [ "${#1}" -eq "${#2}" ] && [[ "$1" > "$2" ]]; }
}

# bv_setting <variable> <setting> <default> <min> <max>: the environment variable <setting> read as
# a number (set but empty is refused, like any other text that is no number), or the default when
# it is not set.
bv_setting() {
  if [ -z "${!2+set}" ]; then
    printf -v "$1" '%s' "$3"
    return 0
  fi
  bv_number "$1" "$2" "${!2}" "$4" "$5"
}

# bv_words <array> <text>: the words of the text, separated by any whitespace, into the array (no
# pattern in them is expanded).
bv_words() {
  IFS=' ' read -r -a "$1" <<<"${2//[[:space:]]/ }"
}

# bv_known <what> <word> <names> [<setting>]: the word is one of the names (a list as bv_words
# reads it); else refuse "no <what> named '<word>'[ in <setting>] (the <what>s: <names>)".
bv_known() {
  local name
  local -a known
  bv_words known "$3"
  for name in "${known[@]}"; do
    [ "$2" != "$name" ] || return 0
  done
  refuse "no $1 named ${2@Q}${4:+ in $4} (the $1s: ${known[*]})"
}

# bv_names <array> <setting> <what> <names> <default>: the words of the environment variable
# <setting> (the default when it is not set) into the array, each one of the names (bv_known);
# with no word at all, refuse "<setting> names no <what>: '<value>' (the <what>s: <names>)".
bv_names() {
  local value="${!2-$5}" word
  local -a known
  bv_words "$1" "$value"
  bv_words known "$4"
  local -n bv_names_words="$1"
  for word in ${bv_names_words[@]+"${bv_names_words[@]}"}; do
    bv_known "$3" "$word" "$4" "$2"
  done
  [ ${#bv_names_words[@]} -gt 0 ] || refuse "$2 names no $3: ${value@Q} (the $3s: ${known[*]})"
}

# bv_switch <setting>: the environment variable, when it is set, is ON or OFF; else refuse
# "<setting> is ON or OFF, not '<value>'".
bv_switch() {
  [ -z "${!1+set}" ] || [ "${!1}" = ON ] || [ "${!1}" = OFF ] || refuse "$1 is ON or OFF, not ${!1@Q}"
}

# libFuzzer's options as libFuzzer 14 reads them (a fuzz target's -help=1 lists them): a count is
# read as an int (a minus allowed: -runs=-1 runs for ever) and seed, jobs and workers as an unsigned
# int; the others are texts (files, folders, names). libFuzzer reads a count that is no number as
# 0 or what its leading digits give, passes over a name it does not know, and ends on an unsigned
# value that is no number.
c_fuzz_counts="verbosity runs max_len len_control keep_seed cross_over cross_over_uniform_dist mutate_depth
  reduce_depth shuffle prefer_small timeout error_exitcode timeout_exitcode max_total_time help fork
  fork_corpus_groups ignore_timeouts ignore_ooms ignore_crashes merge set_cover_merge minimize_crash
  cleanse_crash use_counters use_memmem use_value_profile use_cmp shrink reduce_inputs reload
  report_slow_units only_ascii print_pcs print_funcs print_final_stats print_corpus_stats print_coverage
  print_full_coverage dump_coverage handle_segv handle_bus handle_abrt handle_ill handle_fpe handle_int
  handle_term handle_xfsz handle_usr1 handle_usr2 handle_winexcept close_fd_mask detect_leaks
  purge_allocator_interval trace_malloc rss_limit_mb malloc_limit_mb ignore_remaining_args entropic
  entropic_feature_frequency_threshold entropic_number_of_rarest_features entropic_scale_per_exec_time
  analyze_dict create_missing_dirs"
c_fuzz_unsigned="seed jobs workers"
c_fuzz_texts="seed_inputs stop_file merge_control_file mutation_graph_file dict artifact_prefix
  exact_artifact_path exit_on_src_pos exit_on_item focus_function data_flow_trace collect_data_flow"

# bv_fuzz_option <word>: one word of BV_FUZZ_OPTIONS is -<name>=<value> with a value (a word
# without the dash would be read as a corpus folder, one without "=" is passed over by libFuzzer),
# the name is a libFuzzer option, and a count's value is a number in its range.
bv_fuzz_option() {
  local value
  [[ "$1" =~ ^-([A-Za-z_][A-Za-z0-9_]*)=(.+)$ ]] ||
    refuse "BV_FUZZ_OPTIONS holds libFuzzer options, each -<name>=<value>, not ${1@Q}"
  local name="${BASH_REMATCH[1]}" text="${BASH_REMATCH[2]}"
  if [[ " ${c_fuzz_counts//[[:space:]]/ } " == *" $name "* ]]; then
    bv_number value "-$name in BV_FUZZ_OPTIONS" "$text" -2147483648 2147483647
  elif [[ " $c_fuzz_unsigned " == *" $name "* ]]; then
    bv_number value "-$name in BV_FUZZ_OPTIONS" "$text" 0 4294967295
  elif [[ " ${c_fuzz_texts//[[:space:]]/ } " != *" $name "* ]]; then
    refuse "no libFuzzer option named '${1%%=*}' in BV_FUZZ_OPTIONS (a fuzz target's -help=1 lists them)"
  fi
}

# bv_ccache_switch <setting>: ccache reads a switch set in the environment as true, whatever its
# value, but refuses 0, false, no and disable (in any case) at the first compile; so are they here.
bv_ccache_switch() {
  [ -n "${!1+set}" ] || return 0
  case "${!1,,}" in
    0 | false | no | disable)
      refuse "$1 is a ccache switch: unset, or any value but 0, false, no and disable (ccache refuses those, in any case), not ${!1@Q}" ;;
  esac
}

# What the build reads besides the project's own settings: ccache's switches of its depend mode, and
# the compiler cache's folder, CCACHE_DIR, else $HOME/.cache/ccache (neither set nor empty: refused).
bv_check_build_settings() {
  bv_ccache_switch CCACHE_DEPEND
  bv_ccache_switch CCACHE_NODEPEND
  [ -n "${CCACHE_DIR:-}" ] || [ -n "${HOME:-}" ] ||
    refuse "neither HOME nor CCACHE_DIR is set: the compiler cache's folder is \$CCACHE_DIR, else \$HOME/.cache/ccache"
}

# The settings, checked before anything is installed or built, so a bad one stops a long run at its
# start rather than at the stage that reads it.
bv_check_settings() {
  local value word
  local -a words
  bv_check_build_settings
  [ -z "${BV_JOBS+set}" ] || bv_number value BV_JOBS "$BV_JOBS" 1 4096
  bv_setting value BV_PROGRESS_SECONDS 5 0 30
  bv_setting value BV_BENCH_SECONDS 900 1 86400
  bv_setting value BV_FUZZ_SMOKE_SECONDS 5 1 2147483647
  bv_switch BV_WERROR
  bv_words words "${BV_FUZZ_OPTIONS-}"
  for word in ${words[@]+"${words[@]}"}; do
    bv_fuzz_option "$word"
  done
}

# bv_test_tmp <variable> <build folder>: an empty folder for the temporary files of the test
# processes run from that build (TMPDIR), made afresh inside it, its absolute path into the variable.
# What they leave there (the early log file a process keeps when no log set-up takes it over, one a
# process) goes with the build folder instead of piling up in the machine's temporary folder.
bv_test_tmp() {
  local dir="$PWD/$2/tmp"
  rm -rf "$dir"
  mkdir -p "$dir"
  printf -v "$1" '%s' "$dir"
}

# bv_test_jobs: how many test processes ctest runs at once: two per core. Many tests spend most of
# their time waiting (the relay's scenarios follow the clock, a process starting), so a second one a
# core keeps the cores busy; the tests hold under that load (a busy loop per core is their bar).
bv_test_jobs() {
  echo $(( $(nproc) * 2 ))
}

# bv_help_asked "$@": whether the arguments are one "-h" or "--help".
bv_help_asked() {
  [ $# -eq 1 ] && { [ "$1" = "-h" ] || [ "$1" = "--help" ]; }
}

# bv_help <usage>: the usage line and the script's own description (its first comment block) on the
# standard output; exit 0.
bv_help() {
  echo "usage: $1"
  sed -n '2,/^[^#]/{/^#/!d;s/^# \{0,1\}//;p}' "$bv_self"
  exit 0
}

# bv_plugin_errors <folder>: the Error and LogError records of the plug-in's early logs in the
# folder (its temporary folder: "log_*.log", the log it keeps until config.ini is read, plain,
# "time|thread| [path] | [tag] |text", a text's further lines each after "||||"), each record's
# text with its further lines up to a stack trace (left in the log), indented by two spaces;
# nothing when there is none.
bv_plugin_errors() {
  local file
  for file in "$1"/log_*.log; do
    [ -f "$file" ] || continue
    awk -F'|' '
      /^\|\|\|\|/ {
        text = substr($0, 5)
        if (text ~ /^\* Stack trace \*/) trace = 1
        if (on && !trace) print "  " text
        next
      }
      {
        trace = 0
        on = ($4 == " [Error] " || $4 == " [LogError] ")
        if (on) { sub(/^[^|]*\|[^|]*\|[^|]*\|[^|]*\|/, ""); print "  " $0 }
      }' "$file"
  done
}
