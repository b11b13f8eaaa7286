#!/usr/bin/env bash
# Compiles sources each on its own, syntax only (-fsyntax-only), with the flags an existing build
# folder compiles them with (its compile_commands.json; a source built inside a unity batch takes
# its batch's flags, the precompiled header left out). A unity batch compiles a source after the
# others of its batch, so an include it forgot can be one an earlier source brought in; here it is
# found. A developer's check, not run by CI.
#   scripts/standalone.sh [-b <build folder>] [<git ref> | --all | <source>...]
# No argument: the .cpp sources of src/ and tools/ changed since HEAD~1 (committed or not) that the
# build compiles; a git ref: those changed since it; --all: every .cpp source of src/ and tools/ the
# build compiles; sources: those (each one the build compiles). The build folder is build/test
# unless -b names another (configured: scripts/build.sh writes its compile_commands.json).
# BV_JOBS compilers at once (default: one per core). Ends 1 naming each source that does not
# compile, with the compiler's messages, else 0 with how many did. An unknown option, a missing
# folder, an argument that is neither a source nor a git ref, a source the build does not compile
# or more than one ref is refused with status 2 naming it; -h or --help (alone) prints this.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
c_usage="bash scripts/standalone.sh [-b <build folder>] [<git ref> | --all | <source>...]"
if bv_help_asked "$@"; then bv_help "$c_usage"; fi
bv_check_build_settings
if [ -n "${BV_JOBS+set}" ]; then
  bv_number jobs BV_JOBS "$BV_JOBS" 1 4096
else
  jobs="$(nproc)"
fi

build=build/test
if [ $# -gt 0 ] && [ "$1" = -b ]; then
  [ $# -ge 2 ] || refuse "-b takes a build folder"
  build="$2"
  shift 2
fi
[ -d "$build" ] || refuse "no build folder ${build@Q}"
[ -f "$build/compile_commands.json" ] || refuse "no compile_commands.json in ${build@Q} (configure it: scripts/build.sh)"

mode=changed ref=HEAD~1
sources=()
for arg in "$@"; do
  case "$arg" in
    --all)
      [ "$mode" = changed ] || refuse "sources, a git ref and --all go alone, not with ${arg@Q}"
      mode=all ;;
    -*) refuse "no option named ${arg@Q}" ;;
    *)
      if [ -f "$arg" ]; then
        [ "$mode" = changed ] || [ "$mode" = sources ] || refuse "sources, a git ref and --all go alone, not with ${arg@Q}"
        mode=sources
        sources+=("$(realpath "$arg")")
      elif git rev-parse --verify --quiet "$arg^{commit}" >/dev/null; then
        [ "$mode" = changed ] || refuse "sources, a git ref and --all go alone, not with ${arg@Q}"
        mode=ref ref="$arg"
      else
        refuse "no source or git ref named ${arg@Q}"
      fi ;;
  esac
done
if [ "$mode" = changed ] || [ "$mode" = ref ]; then
  git rev-parse --verify --quiet "$ref^{commit}" >/dev/null || refuse "no git ref named ${ref@Q}"
  while IFS= read -r -d '' file; do
    [ -f "$file" ] && sources+=("$PWD/$file")
  done < <(git diff -z --name-only --diff-filter=d "$ref" -- 'src/*.cpp' 'tools/*.cpp')
  if [ ${#sources[@]} -eq 0 ]; then
    echo "no source of src/ or tools/ changed since $ref"
    exit 0
  fi
fi

# The flags of each source the build compiles (the batch's for a source in a unity batch), then
# each asked source compiled with them; the refusal of a source the build does not compile is the
# status 2 of this part.
python3 - "$build/compile_commands.json" "$PWD" "$jobs" "$mode" "${sources[@]+"${sources[@]}"}" <<'EOF'
import concurrent.futures, json, os, re, shlex, subprocess, sys, time

database, root, jobs, mode, asked = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5:]
flags = {}  # source -> (folder, arguments without the output and the input)
for entry in json.load(open(database)):
    words = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
        elif word in ("-MD", "-MMD", "-Winvalid-pch") or word == entry["file"]:
            pass
        else:
            kept.append(word)
    # The precompiled header: "-include <...>/cmake_pch.hxx" (or .h), left out with its option.
    cleaned = []
    for word in kept:
        if cleaned and cleaned[-1] == "-include" and "cmake_pch" in word:
            cleaned.pop()
        elif not (word.startswith("-include") and "cmake_pch" in word):
            cleaned.append(word)
    included = []
    if "/Unity/unity_" in entry["file"]:
        with open(entry["file"], errors="replace") as text:
            included = re.findall(r'^#include "([^"]+)"', text.read(), re.M)
    for source in included or [entry["file"]]:
        flags[os.path.realpath(source)] = (entry["directory"], cleaned)

if mode == "all":
    asked = sorted(s for s in flags if s.endswith(".cpp") and re.match(re.escape(root) + r"/(src|tools)/", s))
unknown = [s for s in asked if s not in flags]
if mode != "sources":
    for source in unknown:
        print("not compiled by the build, left out: " + os.path.relpath(source, root))
    asked = [s for s in asked if s in flags]
elif unknown:
    for source in unknown:
        print("standalone.sh: the build does not compile " + os.path.relpath(source, root), file=sys.stderr)
    sys.exit(2)

def compile_alone(source):
    folder, words = flags[source]
    done = subprocess.run(words + ["-fsyntax-only", source], cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    return source, done.returncode, done.stdout

start = time.monotonic()
failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for source, status, said in pool.map(compile_alone, asked):
        if status != 0:
            failed += 1
            print("FAILED: " + os.path.relpath(source, root) + " does not compile on its own\n" + said, flush=True)
took = time.monotonic() - start
if failed:
    print("%d of %d sources do not compile on their own (%.0f s)" % (failed, len(asked), took))
    sys.exit(1)
print("%d source%s compile%s on %s own (%.0f s)" % (len(asked), "" if len(asked) == 1 else "s", "s" if len(asked) == 1 else "",
                                                  "its" if len(asked) == 1 else "their", took))
EOF
