#!/usr/bin/env bash
# The README's First steps against the built server, as the README writes them: the commands are
# taken from the README's code blocks and run in bash, with only the base URL changed to that of
# a server started here on a free loopback port in a directory of its own.
#
#   readme_first_steps_test.sh <server executable> <source directory> administrator|accountant
#
# administrator: steps 1 to 13 as the installation administrator, then Two-factor sign-in with
#                the codes an authenticator app would show (oathtool), step 2 again while the
#                second factor is on (it must stop with its message), and switching it off.
# accountant:    steps 1 to 3 as the administrator, then People and access (an accountant of the
#                company, a client invitation, the client accepting it and signing in, and an API
#                key of the accountant), then steps 4 to 12 with that API key.
# Every curl call of the steps is recorded (status and answer) and the answers are checked; the
# e-invoice of step 8 is checked with the UBL schema and both rule sets (EN 16931, Peppol).
set -euo pipefail

server=$1
source_dir=$2
caller=$3
readme="$source_dir/README.md"

work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The ```sh blocks of one README section, each into its own file (<prefix>.<n>.sh), without
# the list item's indentation.
extract_blocks() {
  local section=$1 prefix=$2
  awk -v section="## $section" -v prefix="$prefix" '
    /^## / { inside = ($0 == section) }
    inside && /^ *```sh$/ { n++; indent = index($0, "`") - 1; file = prefix "." n ".sh"; next }
    inside && file != "" && /^ *```$/ { close(file); file = ""; next }
    file != "" { print substr($0, indent + 1) > file }
  ' "$readme"
}

mkdir -p "$work/blocks" "$work/run" "$work/calls"
extract_blocks "First steps" "$work/blocks/first"
extract_blocks "People and access" "$work/blocks/people"
[ -f "$work/blocks/first.13.sh" ] && [ ! -f "$work/blocks/first.14.sh" ] ||
  fail "the First steps have no longer thirteen code blocks; this test names them by number"
[ -f "$work/blocks/people.4.sh" ] && [ ! -f "$work/blocks/people.5.sh" ] ||
  fail "People and access has no longer four code blocks; this test names them by number"
extract_blocks "Two-factor sign-in" "$work/blocks/totp"
[ -f "$work/blocks/totp.4.sh" ] && [ ! -f "$work/blocks/totp.5.sh" ] ||
  fail "Two-factor sign-in has no longer four code blocks; this test names them by number"
# The codes the README leaves to the app: the current one to switch the factor on, the next one
# to sign in (the first is spent by then).
grep -q '^C=123456 ' "$work/blocks/totp.2.sh" && grep -q '^C=654321 ' "$work/blocks/totp.3.sh" ||
  fail "Two-factor sign-in no longer sets C to the app's code where this test expects it"
sed -i 's/^C=123456 .*/C=$(totp_code)/' "$work/blocks/totp.2.sh"
sed -i 's/^C=654321 .*/C=$(totp_code next)/' "$work/blocks/totp.3.sh"
grep -q '^K=http://127.0.0.1:8080/api/v1$' "$work/blocks/first.1.sh" ||
  fail "step 1 no longer sets K to the default address"

# The server, on a free loopback port, with its own database and log beside it. The port is
# picked free, then bound by the server; another process may take it in between, so a start
# that fails is tried again on another port.
start_server() {
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  rm -rf "$work/server" && mkdir -p "$work/server"
  (
    cd "$work/server"
    exec env -i PATH=/usr/bin:/bin HOME="$work/server" PORT="$port" KORVANTA_BIND=127.0.0.1 \
      DATABASE_URL="sqlite:$work/server/data/korvanta.db" "$server" >"$work/server/output.txt" 2>&1
  ) &
  server_pid=$!
  for _ in $(seq 1 600); do
    if ! kill -0 "$server_pid" 2>/dev/null; then
      wait "$server_pid" 2>/dev/null || true
      server_pid=
      return 1
    fi
    if [ -f "$work/server/data/korvanta.log" ] &&
      grep -q "Open http://127.0.0.1:$port in your browser" "$work/server/data/korvanta.log"; then
      base="http://127.0.0.1:$port"
      return 0
    fi
    sleep 0.1
  done
  fail "the server did not announce its address"
}
base=
for _ in 1 2 3 4 5; do
  start_server && break
done
[ -n "$base" ] || fail "the server did not start: $(cat "$work/server/output.txt")"
sed -i "s|^K=http://127.0.0.1:8080/api/v1\$|K=$base/api/v1|" "$work/blocks/first.1.sh"

case "$caller" in
  administrator) steps="first.1 first.2 first.3 first.4 first.5 first.6 first.7 first.8 first.9
                        first.10 first.11 first.12 first.13 totp.1 totp.2 step2-with-totp totp.3
                        totp.4" ;;
  accountant) steps="first.1 first.2 first.3 people.1 people.2 people.3 people.4 first.4 first.5
                     first.6 first.7 first.8 first.9 first.10 first.11 first.12" ;;
  *) fail "unknown caller $caller" ;;
esac

# The steps in one bash, as a reader pastes them; curl records each call's arguments, status
# and answer on its way. docs/examples is reached as from the repository's directory.
ln -s "$source_dir/docs" "$work/run/docs"
{
  echo 'set -eo pipefail'
  echo "calls_dir='$work/calls'"
  cat <<'EOF'
curl() {
  local n
  n=$(( $(ls "$calls_dir" | wc -l) / 3 + 1 ))
  printf '%s\n' "$@" >"$calls_dir/$n.args"
  command curl -w '%{stderr}\n%{http_code}\n' "$@" 2>"$calls_dir/$n.status" \
    | tee "$calls_dir/$n.body"
}
# The code an authenticator app shows for the secret of the last enrolment: now, or the next.
totp_code() {
  local f secret
  f=$(grep -lx -- "$K/auth/totp/setup" "$calls_dir"/*.args | sort -V | tail -n 1)
  secret=$(sed -n 's/.*"secret":"\([^"]*\)".*/\1/p' "${f%.args}.body")
  if [ "${1:-}" = next ]; then
    oathtool --totp -b -N "now + 30 seconds" "$secret"
  else
    oathtool --totp -b "$secret"
  fi
}
EOF
  for s in $steps; do
    echo "echo '--- $s' >&2"
    if [ "$s" = step2-with-totp ]; then
      # Step 2 as written, in a bash of its own: the sign-in asks for the code, so it must stop.
      cat <<EOF
if K=\$K bash -eo pipefail '$work/blocks/first.2.sh' >/dev/null 2>'$work/step2.err'; then
  echo "step 2 went on with a session that waits for its code" >&2; false
fi
grep -q 'this user signs in with a second factor' '$work/step2.err' ||
  { echo "step 2 stopped without its message: \$(cat '$work/step2.err')" >&2; false; }
EOF
      continue
    fi
    cat "$work/blocks/$s.sh"
  done
  # Two more calls, the test's own: the accountant's key may not delete a booking, which the
  # administrator may (so the steps above did not pass as the administrator), and without the
  # company in the query the gate refuses it.
  if [ "$caller" = accountant ]; then
    echo 'curl -sS -X DELETE "$K/transactions/delete?company_id=bakker&id=1" "${A[@]}" >/dev/null'
    echo 'curl -sS "$K/bank/staging" "${A[@]}" >/dev/null'
  fi
} >"$work/steps.sh"
last_call() {
  local n
  n=$(ls "$work/calls" | grep -c '\.args$' || true)
  [ "$n" -gt 0 ] || return 0
  echo "last call: $(tr '\n' ' ' <"$work/calls/$n.args")"
  echo "$(cat "$work/calls/$n.status") $(head -c 600 "$work/calls/$n.body")"
}
(cd "$work/run" && bash "$work/steps.sh") >"$work/steps.out" 2>"$work/steps.err" ||
  fail "the steps stopped: $(tail -n 20 "$work/steps.err")
$(last_call)"

# The last recorded call whose arguments match a pattern: its number.
call_of() {
  local pattern=$1 found= n=1
  while [ -f "$work/calls/$n.args" ]; do
    if grep -qE -- "$pattern" "$work/calls/$n.args"; then found="$work/calls/$n"; fi
    n=$((n + 1))
  done
  [ -n "$found" ] || fail "no call matches $pattern"
  echo "$found"
}
status_of() { tail -n 1 "$1.status"; }
expect() {
  local pattern=$1 status=$2 body_pattern=${3:-}
  local c
  c=$(call_of "$pattern")
  [ "$(status_of "$c")" = "$status" ] ||
    fail "$pattern answered $(status_of "$c"), not $status: $(head -c 400 "$c.body")"
  if [ -n "$body_pattern" ]; then
    grep -qE -- "$body_pattern" "$c.body" ||
      fail "$pattern answered $(head -c 600 "$c.body"), without $body_pattern"
  fi
}

expect '/auth/setup$' 200
expect '/auth/login$' 200 '"session_id":"[^"]+'
expect '/companies$' 200
expect '/companies/bakker$' 200 '"status":"updated"'
expect '/coa-templates/apply\?company_id=bakker$' 200
expect '^\{"company_id":"bakker","key":"company_iban",' 200 '"status":"saved"'
expect '^\{"company_id":"bakker","key":"company_kvk",' 200 '"status":"saved"'
# Step 5's read of the pack: its accounts with the codes they suggest, for every caller.
expect '/coa-templates/algemeen\?company_id=bakker$' 200 \
  '"id":"80000","description":\{"nl":"[^"]*"\},"account_type":"ProfitLoss","default_vat_code":"21uit"'
expect '/relations\?company_id=bakker$' 200
expect '/journals/book\?company_id=bakker$' 200 '"status":"created","id":1,'
# Step 8's e-invoice: the UBL schema, EN 16931 without a failed rule, and of the Peppol rules
# only R004, which asks for Peppol's own profile where the invoice declares the Dutch one.
expect '/ubl\?company_id=bakker&id=1$' 200
invoice="$work/run/factuur-2025-001.xml"
grep -q '<cbc:PayableAmount currencyID="EUR">121.00</cbc:PayableAmount>' "$invoice" ||
  fail "the e-invoice of step 8 does not ask 121.00: $(head -c 600 "$invoice")"
validators="$source_dir/tests/fixtures/validators"
xmllint --noout --schema "$validators/ubl-2.1/maindoc/UBL-Invoice-2.1.xsd" "$invoice" 2>"$work/xsd.err" ||
  fail "the e-invoice of step 8 fails the UBL schema: $(cat "$work/xsd.err")"
# The ids of the fatal failed rules of an SVRL report, sorted, one per line.
fatal_rules() {
  tr '\n' ' ' <"$1" | grep -o '<svrl:failed-assert[^>]*>' | grep 'flag="fatal"' |
    grep -o ' id="[^"]*"' | sed 's/^ id="//; s/"$//' | sort || true
}
for rules in "en16931/xslt/EN16931-UBL-validation.xslt:" \
  "peppol-bis-3/xslt/PEPPOL-EN16931-UBL.xslt:PEPPOL-EN16931-R004"; do
  java -cp /usr/share/java/Saxon-HE.jar net.sf.saxon.Transform -s:"$invoice" \
    -xsl:"$validators/${rules%%:*}" -o:"$work/rules.svrl" 2>/dev/null ||
    fail "the rule set ${rules%%:*} did not run"
  grep -q '<svrl:schematron-output' "$work/rules.svrl" || fail "no report from ${rules%%:*}"
  [ "$(fatal_rules "$work/rules.svrl" | paste -sd ' ')" = "${rules#*:}" ] ||
    fail "the e-invoice of step 8 fails ${rules%%:*}: $(fatal_rules "$work/rules.svrl" | paste -sd ' ')"
done
expect '/bank/parse\?company_id=bakker$' 200 '"source_format":"Mt940"'
# The statement's one line waits in the inbox as line 1, proposed on Jansen, his receivable and
# the invoice.
expect '/bank/staging\?company_id=bakker$' 200 \
  '^\{"items":\[\{"id":1,"date":"2025-07-15","amount":"121.00","credit_debit":"Credit",[^]]*"suggested_account_id":"13000","suggested_relation_id":"jansen","suggested_invoice_ref":"2025-001"[^]]*\}\]\}$'
expect '/bank/book\?company_id=bakker$' 200 '"status":"booked","count":1'
# The return's boxes: the 100.00 of turnover and its 21.00 of VAT in box 1a.
expect '/vat/ob-worksheet\?' 200 '"r1a_rev":100(\.0+)?[,}]'
expect '/vat/ob-worksheet\?' 200 '"r1a_vat":21(\.0+)?[,}]'
expect '/vat/return-status\?company_id=bakker$' 200 '"status":"filed"'
expect '/yearend/2025/close\?company_id=bakker$' 200 '"net_result":"100.00"'
expect '/annual-report/pdf\?' 200
head -c 5 "$work/run/jaarrapport-2025.pdf" | grep -q '%PDF-' || fail "the annual report is no PDF"

case "$caller" in
  administrator)
    expect '/settings/backup-now$' 200
    [ -n "$(ls "$work/server/data/backups")" ] || fail "no backup file was written"
    expect '/auth/totp/setup$' 200 '"secret":"[A-Z2-7]{32}","qr_uri":"otpauth://totp/Korvanta:admin\?'
    expect '/auth/totp/verify$' 200 '"message":"Two-factor authentication has been activated."'
    expect '/auth/login$' 200 '^\{"status":"requires_2fa","session_id":"[^"]+"'
    expect '/auth/totp/login$' 200 '^\{"status":"ok","session_id":"[^"]+","user":\{'
    expect '/auth/totp/disable$' 200 '"message":"Two-factor authentication has been disabled."'
    ;;
  accountant)
    expect '/auth/users$' 200 '"id":"[^"]+'
    expect '/auth/invite-client\?company_id=bakker$' 200 \
      '"accept_url":"https://boekhouding.example.nl/klant-accept.html\?token='
    # The client reads his invitation, chooses his password and signs in with the invited
    # address, as a member of the company's group Klant.
    expect '/auth/invite-info\?token=[0-9a-f]+$' 200 \
      '^\{"email":"info@bakkerijdezon.example.nl","display_name":"Bakkerij De Zon","company_name":"Bakkerij De Zon B.V.",'
    expect '/auth/accept-invite$' 200 \
      '"status":"activated",.*"username":"info@bakkerijdezon.example.nl","company_id":"bakker"'
    client_login=$(call_of '^\{"username":"info@bakkerijdezon.example.nl",')
    [ "$(status_of "$client_login")" = 200 ] &&
      grep -qE '"session_id":"[^"]+".*"groups":\["Klant"\],"companies":\["bakker"\]' "$client_login.body" ||
      fail "the client did not sign in as a client of bakker: $(head -c 400 "$client_login.body")"
    expect '/auth/api-keys\?company_id=bakker$' 200 '"api_key":"[^"]+'
    # From the key on, every call of the steps went with it.
    key_call=$(call_of '/auth/api-keys\?company_id=bakker$')
    for f in "$work/calls"/*.args; do
      n=${f%.args}
      if [ "${n##*/}" -gt "${key_call##*/}" ]; then
        grep -q '^Authorization: Bearer ' "$f" || fail "a call after the key went without it: $(cat "$f")"
      fi
    done
    expect '/transactions/delete\?company_id=bakker&id=1$' 400 '"error_key":"error.permission_denied"'
    expect '/bank/staging$' 403
    [ ! -s "$(call_of '/bank/staging$').body" ] || fail "the gate's 403 has a body"
    ;;
esac
echo "the README's First steps ran as the $caller"
