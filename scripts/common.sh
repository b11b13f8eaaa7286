# shellcheck shell=bash
# Sourced by the project's scripts (after their "cd" to the repository): the rule for numbers, the
# settings read from the environment, and the help.
#
# A number is a decimal whole number: digits only, leading zeros allowed and ignored ("08" is 8,
# "010" is 10); no sign, no "0x" hexadecimal, no octal, no spaces, not empty. Anything else, or a
# number out of the range it has, is refused with status 2 and a line naming it.
#
# Each script sets bv_script (its name in the messages) and defines refuse <text>, which says the
# text, its usage, and exits 2.

bv_self="scripts/${0##*/}"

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
  refuse "$2 is a decimal whole number from $4 to $5, not '$3'"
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

# The numeric settings, checked before anything is installed or built, so a bad one stops a long
# run at its start rather than at the stage that reads it.
bv_check_settings() {
  local value
  [ -z "${BV_JOBS+set}" ] || bv_number value BV_JOBS "$BV_JOBS" 1 4096
  bv_setting value BV_PROGRESS_SECONDS 5 0 30
  bv_setting value BV_BENCH_SECONDS 900 1 86400
  bv_setting value BV_FUZZ_SMOKE_SECONDS 5 1 2147483647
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
