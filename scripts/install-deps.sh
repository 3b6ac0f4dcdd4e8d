#!/usr/bin/env bash
# Installs the Debian packages one of the README's commands needs, and only what is missing:
#   install-deps.sh run     building and running the server (make run)
#   install-deps.sh test    that, and the test tooling (make test; the default)
#   install-deps.sh bench   that, and what the benchmarks drive (make bench)
# Each set holds the one before it. With --list as a second word it prints the set's packages,
# one a line, and installs nothing.
set -euo pipefail

set_name=${1:-test}
case "$set_name" in
  run | test | bench) ;;
  *) echo "usage: install-deps.sh [run|test|bench] [--list]" >&2; exit 2 ;;
esac

run_packages=(
  g++ cmake ninja-build pkg-config ccache make
  libsqlite3-dev libboost1.81-dev nlohmann-json3-dev libfmt-dev libspdlog-dev libre2-dev
  libicu-dev libssl-dev libargon2-dev libcurl4-openssl-dev libxml2-dev libzip-dev libhpdf-dev
  libpoppler-cpp-dev libqpdf-dev libqrencode-dev libpng-dev zlib1g-dev libbrotli-dev
  # fetched mail is read with gmime
  libgmime-3.0-dev
  # the mail and outbound clients' trusted roots
  ca-certificates
  # receipts are read by the tesseract program with its Dutch and English data
  tesseract-ocr tesseract-ocr-nld tesseract-ocr-eng
)
test_packages=(
  python3 libgtest-dev libgmock-dev
  # the mail tests' SMTP server (aiosmtpd) and its certificates
  openssl python3-aiosmtpd
  # the TOTP tests' independent code source and QR reader
  zbar-tools oathtool
  # the sign-in tests' OpenID provider runs on Node.js (its npm packages: below)
  nodejs
  # the check of the built-in chart-of-accounts packs against their JSON Schema
  python3-jsonschema
  # the SQL dump's replay test runs the dump through the sqlite3 shell; the backup tests check
  # backup files with it and open encrypted backups independently (Argon2id, AES-GCM)
  sqlite3 python3-argon2 python3-cryptography
  # the workbook tests build their xlsx files with openpyxl; the voucher tests read the PDFs
  python3-openpyxl poppler-utils qpdf
  # the mailbox tests poll a real IMAP server (dovecot), which they start themselves
  dovecot-imapd
  # every audit file the tests write is checked against the standard's schema with xmllint
  libxml2-utils
  # the README's First steps are run as written, with bash and curl, against the built server
  curl
  # the background-loop tests start the server on a chosen date and time (libfaketime)
  libfaketime
  # the e-invoice tests also check the written invoices against the EN 16931 and Peppol rule
  # sets (Saxon-HE on a Java runtime)
  libsaxonhe-java default-jre-headless
)
bench_packages=(
  libbenchmark-dev wrk nginx-light
  # The report benchmark compares the trial balance with two plain-text accounting programs.
  hledger ledger
)

packages=("${run_packages[@]}")
[ "$set_name" = run ] || packages+=("${test_packages[@]}")
[ "$set_name" = bench ] && packages+=("${bench_packages[@]}")

if [ "${2:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  [ "$set_name" = run ] || echo npm
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  # Captured rather than piped: under pipefail an early-exiting grep could count a present
  # package as missing.
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
# Node.js from another source may bring its own npm; Debian's nodejs comes without it.
if [ "$set_name" != run ]; then
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # The tests start their own IMAP server and web servers: a package that would start one as a
  # system service (dovecot, nginx) is installed without it being started. A policy file of our
  # own is set aside again once apt is done; one the machine already has is left as it is.
  policy=/usr/sbin/policy-rc.d
  own_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 0755 "$policy"
    own_policy=yes
  fi
  trap '[ -n "$own_policy" ] && $SUDO rm -f "$policy"' EXIT
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # ... nor enabled, so that a later boot does not start it either.
  if command -v systemctl >/dev/null 2>&1; then
    for unit in dovecot.service dovecot.socket nginx.service; do
      $SUDO systemctl disable "$unit" >/dev/null 2>&1 || true
    done
  fi
fi

# Test tooling from the npm registry, pinned by its lock file, into the tests' own folder.
if [ "$set_name" != run ]; then
  oidc_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/oidc"
  if [ ! -d "$oidc_dir/node_modules" ]; then
    (cd "$oidc_dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
