#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the server needs, and only
# what is missing. With "bench" it also installs what the benchmarks drive (wrk, nginx).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache make python3
  libsqlite3-dev libboost1.81-dev nlohmann-json3-dev libfmt-dev libspdlog-dev libre2-dev
  libicu-dev libssl-dev libargon2-dev libcurl4-openssl-dev libxml2-dev libzip-dev libhpdf-dev
  libpoppler-cpp-dev libqpdf-dev libqrencode-dev libpng-dev zlib1g-dev libbrotli-dev
  libgtest-dev libgmock-dev
  # the mail client's trusted roots; the mail tests' SMTP server (aiosmtpd) and its certificates
  ca-certificates openssl python3-aiosmtpd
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
  # receipts are read by the tesseract program with its Dutch and English data
  tesseract-ocr tesseract-ocr-nld tesseract-ocr-eng
  # fetched mail is read with gmime; the mailbox tests poll a real IMAP server (dovecot)
  libgmime-3.0-dev dovecot-imapd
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
if [ "${1:-}" = "bench" ]; then
  packages+=(libbenchmark-dev wrk nginx-light)
  # The report benchmark compares the trial balance with two plain-text accounting programs.
  packages+=(hledger ledger)
fi

missing=()
for p in "${packages[@]}"; do
  # Captured rather than piped: under pipefail an early-exiting grep could count a present
  # package as missing.
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
# Node.js from another source may bring its own npm; Debian's nodejs comes without it.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Test tooling from the npm registry, pinned by its lock file, into the tests' own folder.
oidc_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/oidc"
if [ ! -d "$oidc_dir/node_modules" ]; then
  (cd "$oidc_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
