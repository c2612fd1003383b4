#!/usr/bin/env bash
# Installs what the project needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
echo "Built. There is no program to start yet: the application joins in a later step."
