#!/usr/bin/env bash
# Makes the virtual environment of the test tools in .deps/pytools (Debian's python3 with its
# packages visible, so that the tests' pymongo and requests are Debian's) and installs
# requirements.txt into it. Does nothing when it is already up to date.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
venv="$top/.deps/pytools"
stamp="$venv/.requirements"
if [ -x "$venv/bin/python" ] && [ -f "$stamp" ] && cmp -s "$stamp" "$here/requirements.txt"; then
  exit 0
fi
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install -q --disable-pip-version-check --no-deps -r "$here/requirements.txt"
cp "$here/requirements.txt" "$stamp"
echo "test tools ready in $venv"
