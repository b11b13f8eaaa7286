# shellcheck shell=bash
# Sourced by the project's scripts: the rule for numbers, for lists of names and for switches, the
# settings read from the environment, and the help.
#
# A number is a decimal whole number: digits only, leading zeros allowed and ignored ("08" is 8,
# "010" is 10); no sign, no "0x" hexadecimal, no octal, no spaces, not empty. Anything else, or a
# number out of the range it has, is refused with status 2 and a line naming it.
# A list of names is separated by any whitespace (spaces, tabs, line feeds alike); every name is
# checked, and a list without any name is refused. A switch is ON or OFF, nothing else.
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
# else refuse "<what> is a decimal whole number from <min> to <max>, not '<text>'".
bv_number() {
  local digits
  if [[ "$3" =~ ^[0-9]+$ ]]; then
    digits="${3#"${3%%[!0]*}"}"
    digits="${digits:-0}"
    # At most 18 digits: the value fits the shell's arithmetic before it is compared.
    if [ "${#digits}" -le 18 ] && [ "$((10#$digits))" -ge "$4" ] && [ "$((10#$digits))" -le "$5" ]; then
      printf -v "$1" '%d' "$((10#$digits))"
      return 0
    fi
  fi
  refuse "$2 is a decimal whole number from $4 to $5, not ${3@Q}"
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

# bv_names <array> <setting> <what> <names> <default>: the words of the environment variable
# <setting> (the default when it is not set) into the array, each one of the names (a list as
# bv_words reads it); else refuse "no <what> named '<word>' in <setting> (the <what>s: <names>)",
# or, with no word at all, "<setting> names no <what>: '<value>' (the <what>s: <names>)".
bv_names() {
  local value="${!2-$5}" word
  local -a known
  bv_words "$1" "$value"
  bv_words known "$4"
  local -n bv_names_words="$1"
  for word in ${bv_names_words[@]+"${bv_names_words[@]}"}; do
    [[ " ${known[*]} " == *" $word "* ]] || refuse "no $3 named ${word@Q} in $2 (the $3s: ${known[*]})"
  done
  [ ${#bv_names_words[@]} -gt 0 ] || refuse "$2 names no $3: ${value@Q} (the $3s: ${known[*]})"
}

# bv_switch <setting>: the environment variable, when it is set, is ON or OFF; else refuse
# "<setting> is ON or OFF, not '<value>'".
bv_switch() {
  [ -z "${!1+set}" ] || [ "${!1}" = ON ] || [ "${!1}" = OFF ] || refuse "$1 is ON or OFF, not ${!1@Q}"
}

# The settings, checked before anything is installed or built, so a bad one stops a long run at its
# start rather than at the stage that reads it. BV_FUZZ_OPTIONS holds libFuzzer options, each
# -<name>=<value> (a word without the dash would be read as a corpus folder, one without "=" is
# ignored by libFuzzer).
bv_check_settings() {
  local value word
  local -a words
  [ -z "${BV_JOBS+set}" ] || bv_number value BV_JOBS "$BV_JOBS" 1 4096
  bv_setting value BV_PROGRESS_SECONDS 5 0 30
  bv_setting value BV_BENCH_SECONDS 900 1 86400
  bv_setting value BV_FUZZ_SMOKE_SECONDS 5 1 2147483647
  bv_switch BV_WERROR
  bv_words words "${BV_FUZZ_OPTIONS-}"
  for word in ${words[@]+"${words[@]}"}; do
    [[ "$word" =~ ^-[A-Za-z_][A-Za-z0-9_]*= ]] ||
      refuse "BV_FUZZ_OPTIONS holds libFuzzer options, each -<name>=<value>, not ${word@Q}"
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
