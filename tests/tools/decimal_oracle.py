#!/usr/bin/env python3
"""Writes src/core/testdata/decimal_cases.tsv: the cases of core::Decimal, each expected value
computed with Python's decimal module (exact arithmetic at 400 digits, then quantize).

    decimal_oracle.py           rewrite the table
    decimal_oracle.py --check   exit 1 when the checked-in table differs from a fresh one

Columns: operation, first operand, second operand (may be empty), expected. In an operand,
"<c*n>" stands for the character c written n times, so that texts of a megabyte stay one short
line. An expected value starting with '!' is a failure: "!none" for an empty checked_* answer, "!<text>" for a
parser's fault text. Only the parser's character faults are written by hand below; Python
knows nothing of our fault texts or our grammar (underscores anywhere after a digit, no blanks,
no exponent in plain notation).
"""
import re
import sys
from decimal import (Context, Decimal, Inexact, ROUND_CEILING, ROUND_DOWN, ROUND_FLOOR,
                     ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_UP)
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TABLE = ROOT / "src/core/testdata/decimal_cases.tsv"

MAX = 2**96 - 1
MAX_SCALE = 28
CTX = Context(prec=400, rounding=ROUND_HALF_EVEN, Emax=10**7, Emin=-10**7)
MAXS = "79228162514264337593543950335"

TOO_MANY = "Invalid decimal: overflow from too many digits"
AFTER_ROUNDING = "Invalid decimal: overflow from mantissa after rounding"


def mantissa(d):
    return int("".join(map(str, d.as_tuple().digits)))


def scale_of(d):
    return max(-d.as_tuple().exponent, 0)


def quantum(s):
    return Decimal(1).scaleb(-s, CTX)


def fit(exact, want):
    """The exact value rounded half to even to the largest scale <= want (and <= 28) whose
    mantissa fits in 96 bits; None when not even the integer part fits."""
    for s in range(min(want, MAX_SCALE), -1, -1):
        q = exact.quantize(quantum(s), rounding=ROUND_HALF_EVEN, context=CTX)
        if mantissa(q) <= MAX:
            return q
    return None


def text(d):
    return format(d, "f")


def arith(d):
    """Arithmetic results: a zero is a plain (positive) zero."""
    if d is None:
        return "!none"
    return text(d.copy_abs() if d.is_zero() else d)


def read(written):
    """A text accepted by our grammar: its exact value, kept with the decimals written."""
    exact = Decimal(written.replace("_", ""), CTX)
    r = fit(exact, scale_of(exact))
    if r is not None:
        return text(r)
    return "!" + (TOO_MANY if abs(int(exact)) > MAX else AFTER_ROUNDING)


def expand(t):
    """The operand as the reader sees it: "<c*n>" written out."""
    return re.sub(r"<(.)\*(\d+)>", lambda m: m.group(1) * int(m.group(2)), t)


def num(t):
    return Decimal(t, CTX)


MODES = {
    "round_half_even": ROUND_HALF_EVEN,
    "round_half_away": ROUND_HALF_UP,
    "round_toward_zero": ROUND_DOWN,
    "round_away_from_zero": ROUND_UP,
    "round_floor": ROUND_FLOOR,
    "round_ceiling": ROUND_CEILING,
}


def expected(op, a, b):
    a = expand(a)
    if op in ("parse", "sci", "json"):
        return read(a)
    x = num(a)
    y = num(b) if b != "" else None
    if op == "add":
        return arith(fit(CTX.add(x, y), max(scale_of(x), scale_of(y))))
    if op == "sub":
        return arith(fit(CTX.subtract(x, y), max(scale_of(x), scale_of(y))))
    if op == "mul":
        if x.is_zero() or y.is_zero():
            return "0"
        return arith(fit(CTX.multiply(x, y), scale_of(x) + scale_of(y)))
    if op == "div":
        if y.is_zero():
            return "!none"
        # never fewer decimals than the dividend's minus the divisor's
        floor = max(scale_of(x) - scale_of(y), 0)
        if x.is_zero():
            return text(Decimal(0).quantize(quantum(floor), context=CTX))
        r = fit(CTX.divide(x, y), MAX_SCALE)
        if r is not None:
            r = r.normalize(CTX)
            if scale_of(r) < floor:
                r = r.quantize(quantum(floor), context=CTX)
        return arith(r)
    if op == "rem":
        if y.is_zero():
            return "!none"
        return arith(fit(CTX.remainder(x, y), max(scale_of(x), scale_of(y))))
    if op in MODES:
        dp = int(b)
        if scale_of(x) <= dp:
            return text(x)
        return text(x.quantize(quantum(dp), rounding=MODES[op], context=CTX))
    if op == "cmp":
        return str(int(x.compare(y)))
    if op == "neg":
        return text(x.copy_abs() if x.is_zero() else x.copy_negate())
    if op == "abs":
        return text(x.copy_abs())
    if op == "normalized":
        return text(x.normalize(CTX))
    if op == "rescale":
        s = int(b)
        if s > MAX_SCALE:
            return "!none"
        c = CTX.copy()
        c.clear_flags()
        q = x.quantize(quantum(s), context=c)
        if c.flags[Inexact] or mantissa(q) > MAX:
            return "!none"
        return text(q)
    if op == "to_i64":
        i = int(x)
        return str(i) if -(2**63) <= i < 2**63 else "!none"
    if op == "double":
        return repr(float(x))
    raise ValueError(op)


# Texts our reader refuses for their characters, with the fault each gives.
FAULTS = [
    ("parse", "", "Invalid decimal: empty"),
    ("parse", "-", "Invalid decimal: no digits found"),
    ("parse", "+", "Invalid decimal: no digits found"),
    ("parse", ".", "Invalid decimal: no digits found"),
    ("parse", "-.", "Invalid decimal: no digits found"),
    ("parse", "_1", "Invalid decimal: must start lead with a number"),
    ("parse", "-_1", "Invalid decimal: must start lead with a number"),
    ("parse", "._5", "Invalid decimal: must start lead with a number"),
    ("parse", "1.2.3", "Invalid decimal: two decimal points"),
    ("parse", "1..2", "Invalid decimal: two decimal points"),
    ("parse", "12,50", "Invalid decimal: unknown character"),
    ("parse", " 1", "Invalid decimal: unknown character"),
    ("parse", "1 ", "Invalid decimal: unknown character"),
    ("parse", "1e3", "Invalid decimal: unknown character"),
    ("parse", "--1", "Invalid decimal: unknown character"),
    ("parse", "+-1", "Invalid decimal: unknown character"),
    ("parse", "1-", "Invalid decimal: unknown character"),
    ("parse", "NaN", "Invalid decimal: unknown character"),
    ("parse", "Infinity", "Invalid decimal: unknown character"),
    ("parse", "0x10", "Invalid decimal: unknown character"),
    ("parse", "\u0661", "Invalid decimal: unknown character"),
    ("parse", "1.2.3x" + "9" * 40, "Invalid decimal: two decimal points"),
    ("sci", "1.5", "Invalid decimal: missing exponent"),
    ("sci", "", "Invalid decimal: empty"),
    ("sci", "1e", "Invalid decimal: invalid exponent"),
    ("sci", "1e+", "Invalid decimal: invalid exponent"),
    ("sci", "1e1.5", "Invalid decimal: invalid exponent"),
    ("sci", "1e5e3", "Invalid decimal: invalid exponent"),
    ("sci", "1e 5", "Invalid decimal: invalid exponent"),
    ("sci", "e5", "Invalid decimal: no digits found"),
    ("sci", "1.2.3e4", "Invalid decimal: two decimal points"),
    ("sci", "_1e3", "Invalid decimal: must start lead with a number"),
    ("json", "", "Invalid decimal: empty"),
    ("json", "12,50", "Invalid decimal: unknown character"),
    ("json", "abc", "Invalid decimal: unknown character"),
    ("json", "1e", "Invalid decimal: invalid exponent"),
    ("json", "0x1p3", "Invalid decimal: unknown character"),
]

PARSE = [
    "0", "-0", "-0.00", "+12", "1500.50", "12000", "0.1", ".5", "5.", "-.5", "007.50",
    "1_000_000.00", "1__0", "1_", "1._5", "-1_0.0_0",
    MAXS, "-" + MAXS, "7.9228162514264337593543950335", "0.0000000000000000000000000001",
    # more decimals than the type holds: rounded half to even
    "0.00000000000000000000000000005", "0.00000000000000000000000000015",
    "0.00000000000000000000000000025", "-0.00000000000000000000000000001",
    "0.0000000000000000000000000002" + "5" + "0" * 40 + "1",
    "1.00000000000000000000000000005", "1.000000000000000000000000000051",
    "9.99999999999999999999999999999", "7.92281625142643375935439503355",
    "0." + "1234567890" * 6, "12345678901234567890.12345678901234567890",
    "0" * 44 + "1.5", "1" + "0" * 28 + ".5", "1" + "0" * 28 + ".5000000000000000000001",
    MAXS + ".4", MAXS + ".5", MAXS + ".49999999999999999999999999999999999999999999",
    "-" + MAXS + ".5",
    # integer part too long
    "79228162514264337593543950336", "-79228162514264337593543950336.0",
    "123456789012345678901234567890", "1" + "0" * 40, "1" + "0" * 40 + ".5",
]

SCI = [
    "1.5e3", "2E-2", "1e3", "1.50e1", "-1.5E+2", "1e0", "1e-0", "5e-29", "1.5e-28", "2.5e-28",
    "1e28", "7.9228162514264337593543950335e28", "1e29", "1e40", "0e999999999",
    "1e-999999999", "1_000e-3", "-0e-2", "12345678901234567890e-40",
    "1234567890123456789012345678901234567890e-20", "0.000000000000000000000000000000001e5",
    "7922816251426433759354395033.55e1", "79228162514264337593543950335.5e0",
    # digit strings longer than the exponent's own bound: the exponent still counts whole
    "0.<0*1000005>1e1000010", "1<0*1000005>e-1000010", "-0.<0*1000005>25e1000007",
    "1<0*1000005>e-1000006", "0.<0*1000005>1e999999", "0.<0*2000000>1e2000029",
    "1<0*1000005>e-999990", "<9*1000005>e-1000004",
]

JSON = ["12.50", "1e3", "1.5e3", "-0.5E-1", "1_0", MAXS + "1"]

BINARY = {
    "add": [
        ("1.10", "2.205"), ("10.50", "-10.5"), ("-5.00", "5"), ("-0.00", "-0.0"), ("0.1", "0.2"),
        ("1500.50", "12000"), ("0.5", "-0.75"), (MAXS, "1"), (MAXS, "0.4"), (MAXS, "0.5"),
        ("79228162514264337593543950334", "0.5"), ("7.9228162514264337593543950335", "1"),
        ("1", "0.0000000000000000000000000001"), (MAXS, "0.0000000000000000000000000001"),
        ("-1", "0.0000000000000000000000000001"), ("-" + MAXS, "-1"),
        ("12345678901.1234567891", "0.12345678901234567891"), ("-" + MAXS, MAXS),
        ("39614081257132168796771975168", "39614081257132168796771975167.5"),
    ],
    "sub": [
        ("1.10", "2.205"), ("1000.00", "250"), ("-" + MAXS, "1"), ("5", "5.000"), ("0", "0.00"),
        ("-" + MAXS, "-" + MAXS), ("0.0000000000000000000000000001", "1"),
        (MAXS, "-0.5"), ("1", "0.99999999999"),
    ],
    "mul": [
        ("1.5", "2.25"), ("0.00", "5.5"), ("-3", "0"), ("-1.5", "2"), ("100.00", "0.21"),
        ("-0.5", "0.5"), ("0.0000000000001", "0.0000000000000001"),
        ("0.0000000000001", "0.0000000000000015"), ("1.2345678901234", "1.23456789012345"),
        ("12345678901234567890.5", "1000000000.25"), (MAXS, "2"), (MAXS, "0.5"), (MAXS, "-1"),
        ("0.3333333333333333333333333333", "3"),
        ("7.9228162514264337593543950335", "7.9228162514264337593543950335"),
        ("1000000000000000", "1000000000000000"), ("18446744073709551616", "4294967296"),
        ("0.0000000000000000000000000001", "0.0000000000000000000000000001"),
        ("250.00", "1.21"), ("-19.99", "-3"),
    ],
    "div": [
        ("1", "4"), ("10", "4"), ("1", "3"), ("2", "3"), ("10", "3"), ("100", "3"), ("6", "2"),
        ("6.00", "2"), ("1", "0"), ("0", "5"), ("0.00", "-5"), ("-7", "2"), ("1", "0.001"),
        ("1", "0.0000000000000000000000000001"), ("5", "0.0000000000000000000000000001"),
        ("8", "0.0000000000000000000000000001"), (MAXS, "0.1"), (MAXS, "1"), (MAXS, "-1"),
        ("1", "7"), ("22", "7"), ("-1", "81"), ("0.0000000000000000000000000001", "3"),
        ("0.0000000000000000000000000002", "3"), (MAXS, "79228162514264337593543950334"),
        ("1.5", "0.5"), ("-1", "-3"), ("121.00", "1.21"), ("1000", "3.0000000000000000000001"),
        ("7.9228162514264337593543950335", "0.9999999999999999999999999999"),
        ("1", MAXS), (MAXS, "3"), ("800", "3"), ("1000.00", "5"), ("1.00", "0.50"),
        ("12.500", "2.5"), ("-7.50", "2"), ("1000.00", "3"), ("0.000", "0.5"),
        ("7.9228162514264337593543950335", "1.0000000000000000000000000000"),
        # the rounded quotient reaches 2^96 at 28 decimals and takes one decimal less
        ("11", "1.3883951931889807775246422749"), ("24", "3.0292258760486853327810376907"),
    ],
    "rem": [
        ("10.5", "3"), ("-10.5", "3"), ("10", "0.30"), ("7", "-2"), ("-6", "3"), ("1", "0"),
        ("0.0000000000000000000000000001", "1"), (MAXS, "0.0000000000000000000000000007"),
        ("5", MAXS), (MAXS, "7"), ("1", "0.0000000000000000000000000003"),
        ("0.0000000000000000000000000005", "2"), (MAXS, "1000000000000000000000000000.1"),
    ],
    "cmp": [
        ("10.5", "10.50"), ("-0.00", "0"), ("-0", "0.000"), ("1", "0.9999999999999999999999999999"),
        ("-1", "-0.9999999999999999999999999999"), (MAXS, "7.9228162514264337593543950335"),
        ("0.0000000000000000000000000001", "0"), ("-0.0000000000000000000000000001", "0"),
        ("1500.50", "1500.5000"), ("12", "12.0000000000000000000000000"), ("-5", "3"),
        ("3", "-5"), ("0.1", "0.10000000001"), ("-" + MAXS, "-" + MAXS + ".0"),
        ("79228162514264337593543950.335", "79228162514264337593543950.3350"),
    ],
    "rescale": [
        ("1.5", "3"), ("1.500", "1"), ("1.55", "1"), ("1", "29"), (MAXS, "1"),
        ("7.9228162514264337593543950335", "28"), ("-0.10", "0"), ("-0.00", "0"),
        ("7922816251426433759354395033", "1"), ("7922816251426433759354395034", "1"),
    ],
}

UNARY = {
    "neg": ["0.00", "-0.00", "1.50", "-1.50", MAXS],
    "abs": ["-1.50", "-0.00", "2"],
    "normalized": ["10.50", "0.00", "1500", "-0.00", "1.000000000000000000000000000", "-2.50"],
    "to_i64": ["12.99", "-12.99", "9223372036854775807.9", "9223372036854775808",
               "-9223372036854775808.5", "-9223372036854775809", "0.5"],
    "double": ["0.1", "1500.50", "-2.5", MAXS, "0.0000000000000000000000000001",
               "1.2345678901234567890123456789", "9007199254740993", "-0.00"],
}

ROUND_VALUES = [
    ("2.5", 0), ("-2.5", 0), ("3.5", 0), ("2.45", 1), ("-2.45", 1), ("0.125", 2), ("-0.04", 1),
    ("2.4999", 0), ("-2.5001", 0), ("1.50", 2), ("12000", 2), ("1.5", 4),
    ("0.0000000000000000000000000015", 27), ("79228162514264337593543950.335", 2),
    ("-7.9228162514264337593543950335", 0),
]


def rows():
    for op, a, fault in FAULTS:
        yield op, a, "", "!" + fault
    for a in PARSE:
        yield "parse", a, "", expected("parse", a, "")
        yield "json", a, "", expected("json", a, "")
    for a in SCI:
        yield "sci", a, "", expected("sci", a, "")
        yield "json", a, "", expected("json", a, "")
    for a in JSON:
        yield "json", a, "", expected("json", a, "")
    for op, pairs in BINARY.items():
        for a, b in pairs:
            yield op, a, b, expected(op, a, b)
    for op, values in UNARY.items():
        for a in values:
            yield op, a, "", expected(op, a, "")
    for op in MODES:
        for a, dp in ROUND_VALUES:
            yield op, a, str(dp), expected(op, a, str(dp))


def render():
    out = ["# generated by tests/tools/decimal_oracle.py; do not edit by hand"]
    for r in rows():
        for field in r:
            assert "\t" not in field and "\n" not in field, r
        out.append("\t".join(r))
    return "\n".join(out) + "\n"


def main():
    fresh = render()
    if "--check" in sys.argv[1:]:
        if TABLE.read_text(encoding="utf-8") != fresh:
            print(f"{TABLE} differs from what the oracle computes now; rerun {sys.argv[0]}")
            return 1
        return 0
    TABLE.parent.mkdir(parents=True, exist_ok=True)
    TABLE.write_text(fresh, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
