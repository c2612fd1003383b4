#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --preset default
