#!/usr/bin/env bash
# Installs what the project needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# The reference service stands in for the vendor's service; it prints "listening …" once
# it accepts connections.
echo "Starting parlo-service on http://127.0.0.1:8787/parlo/ (demo account demo@kestrin.example)"
echo "— the application joins it in a later step; Ctrl+C stops it."
exec build/service/parlo-service --port 8787 --base-path /parlo/
