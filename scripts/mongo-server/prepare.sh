#!/usr/bin/env bash
# Resolves the MongoDB-compatible test server into .deps/mongo-server and compiles our launcher.
# Does nothing when both are already there.
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$src/../.." && pwd)
out="$top/.deps/mongo-server"
if [ -f "$out/classes/MongoLauncher.class" ] && [ -f "$out/lib/mongo-java-server-core-1.47.0.jar" ] \
   && [ "$out/classes/MongoLauncher.class" -nt "$src/MongoLauncher.java" ]; then
  exit 0
fi
mkdir -p "$out/lib" "$out/classes"
mvn -q -B -f "$src/pom.xml" dependency:copy-dependencies -DoutputDirectory="$out/lib"
javac -d "$out/classes" -cp "$out/lib/*" "$src/MongoLauncher.java"
echo "mongo-compatible test server ready in $out"
