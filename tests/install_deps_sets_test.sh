#!/usr/bin/env bash
# The package sets of scripts/install-deps.sh: running the server installs no test server or
# test tooling, and each set holds the one before it.
set -euo pipefail
script="$1/scripts/install-deps.sh"
run=$(bash "$script" run --list | sort -u)
test=$(bash "$script" test --list | sort -u)
bench=$(bash "$script" bench --list | sort -u)
failed=0

# What only the tests use: their IMAP, SMTP and OpenID servers, the Java runtime and Saxon,
# the test framework, the date shifter and the tools that read back what the server wrote.
for p in dovecot-imapd python3-aiosmtpd nodejs npm default-jre-headless libsaxonhe-java \
         libgtest-dev libgmock-dev libfaketime python3-openpyxl poppler-utils qpdf sqlite3 \
         libxml2-utils zbar-tools oathtool; do
  if grep -qx "$p" <<<"$run"; then echo "run set holds test-only package $p"; failed=1; fi
  if ! grep -qx "$p" <<<"$test"; then echo "test set lacks $p"; failed=1; fi
done
for p in libbenchmark-dev wrk nginx-light; do
  if grep -qx "$p" <<<"$test"; then echo "test set holds bench-only package $p"; failed=1; fi
done
# The server's own needs are in the run set.
for p in g++ libsqlite3-dev libgmime-3.0-dev tesseract-ocr tesseract-ocr-nld ca-certificates; do
  grep -qx "$p" <<<"$run" || { echo "run set lacks $p"; failed=1; }
done
lacking=$(comm -23 <(echo "$run") <(echo "$test"))
[ -z "$lacking" ] || { echo "test set lacks run packages: $lacking"; failed=1; }
lacking=$(comm -23 <(echo "$test") <(echo "$bench"))
[ -z "$lacking" ] || { echo "bench set lacks test packages: $lacking"; failed=1; }
if bash "$script" nonsense --list >/dev/null 2>&1; then echo "an unknown set was taken"; failed=1; fi
exit "$failed"
