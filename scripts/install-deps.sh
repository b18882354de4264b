#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or runs with, and prepares the
# MongoDB-compatible test server. Installs only what is missing; safe to run any number of times.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++ cmake ninja-build pkg-config git curl ca-certificates procps iproute2 psmisc
  libboost1.81-dev libboost-json1.81-dev libboost-stacktrace1.81-dev libboost-context1.81-dev
  libmongoc-dev libbson-dev libnats-dev libhiredis-dev libyaml-cpp-dev libssl-dev libjemalloc-dev
  prometheus-cpp-dev
  libgtest-dev libgmock-dev
  nats-server redis-server
  openjdk-17-jdk-headless maven
  python3 python3-pytest python3-requests python3-pymongo python3-yaml python3-venv
  wrk nginx-light systemd
  clang-format clang-tidy
  clang-16 libclang-rt-16-dev
  tzdata
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # nginx and redis are used on demand by the project's own scripts, never as system services:
  # stop the services that installing their packages has just started, through the services'
  # own stop (which ends only the process of the service's pid file), and nothing else.
  for pair in nginx-light:nginx redis-server:redis-server; do
    pkg=${pair%%:*} svc=${pair#*:}
    case " ${missing[*]} " in *" $pkg "*) ;; *) continue ;; esac
    if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet "$svc" 2>/dev/null; then
      $sudo systemctl stop "$svc" || true
    elif [ -x "/etc/init.d/$svc" ]; then
      $sudo "/etc/init.d/$svc" stop > /dev/null 2>&1 || true
    fi
  done
fi

"$here/scripts/mongo-server/prepare.sh"
"$here/scripts/pytools/prepare.sh"
