# Sourced first by the shell-level tests: strict pipes and unset names, the
# tree's root as the working directory (also in $src), and the counting
# behind their output:
#   pass NAME             "PASS NAME"
#   fail NAME [OUTPUT]    "FAIL NAME", then OUTPUT indented, cut by the
#                         command in $fail_show (default: its first 40 lines)
#   finish                "N passed, N failed"; exits 0 when none failed
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
src=$PWD

passed=0
failed=0
fail_show=${fail_show:-head -n 40}
pass() { echo "PASS $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; [ -z "${2:-}" ] || sed 's/^/    /' <<<"$2" | $fail_show; failed=$((failed + 1)); }
finish() { echo "$passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit $?; }
