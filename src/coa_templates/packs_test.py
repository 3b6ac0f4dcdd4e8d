#!/usr/bin/python3
"""Checks the built-in chart-of-accounts packs: every pack against the pack format in
schema.json, and what each pack must hold (how many accounts and journals, the numbering rules
of account types and categories, the rows all packs share, the journals). A slip in a pack file
fails here. Usage: packs_test.py <packs folder>"""

import json
import pathlib
import sys

import jsonschema

FILES = ["algemeen.json", "bouw.json", "creatief.json", "detailhandel.json", "groothandel.json",
         "horeca.json", "schema.json", "transport.json", "verhuur.json", "zorg.json",
         "zzp-dienst.json"]

# id: (accounts, journals)
COUNTS = {"algemeen": (49, 4), "bouw": (46, 4), "creatief": (40, 4), "detailhandel": (45, 5),
          "groothandel": (56, 4), "horeca": (49, 5), "transport": (42, 4), "verhuur": (40, 4),
          "zorg": (36, 4), "zzp-dienst": (39, 4)}

SHARED = {"10000": "Kas", "11000": "Bank", "12000": "Kruisposten", "16000": "Crediteuren",
          "20000": "Eigen vermogen", "21000": "Privé-opnamen", "22000": "Privé-stortingen",
          "47100": "Accountantskosten", "99997": "Resultaat vorige boekjaren",
          "99998": "Resultaat lopend jaar"}

COST_CATEGORIES = {"Kosten — Huisvesting", "Kosten — Vastgoed", "Kosten — Voertuig",
                   "Kosten — Reizen", "Kosten — Locatie", "Kosten — Kantoor", "Kosten — Software",
                   "Kosten — Opleiding", "Kosten — Communicatie", "Kosten — Operationeel",
                   "Kosten — Personeel", "Kosten — Algemeen", "Kosten — Marketing",
                   "Kosten — Inhuur", "Kosten — Financieel", "Kosten — Afschrijvingen"}


def expected_category(number):
    """The category the account number fixes; None for cost accounts (any cost category)."""
    n = int(number)
    if number in ("20000", "21000", "22000", "99997", "99998"):
        return "Eigen vermogen"
    if number == "25000":
        return "Schulden lang"
    if number == "84000":
        return "Opbrengsten financieel"
    if number == "48000":
        return "Kosten — Afschrijvingen"
    table = [((1000, 4999), "Vaste activa"), ((10000, 12999), "Liquide middelen"),
             ((13000, 13999), "Vorderingen"), ((14000, 14999), "Voorraad"),
             ((15000, 15999), "BTW"), ((16000, 18999), "Schulden kort"),
             ((40000, 40999), "Inkoop"), ((80000, 80999), "Omzet"), ((85000, 85000), "Omzet")]
    for (low, high), category in table:
        if low <= n <= high:
            return category
    if 43000 <= n <= 49999:
        return None
    raise AssertionError(f"account {number} lies outside every numbering range")


def journals(pack_id):
    rows = [("INKOOP", "Inkoop", "Purchase"), ("VERKOOP", "Verkoop", "Sales"),
            ("BANK", "Bank", "Bank"), ("MEMO", "Memoriaal", "Memorial")]
    if pack_id in ("detailhandel", "horeca"):
        rows.insert(2, ("KAS", "Kas / Kassa", "Cash"))
    if pack_id == "verhuur":
        rows[0] = ("INKOOP", "Inkoop / kosten", "Purchase")
        rows[1] = ("VERKOOP", "Huurfacturatie", "Sales")
    if pack_id == "zorg":
        rows[1] = ("VERKOOP", "Verkoop / facturatie", "Sales")
    return [{"id": i, "description": d, "journal_type": t} for i, d, t in rows]


def check_pack(path, validator, faults):
    def fault(text):
        faults.append(f"{path.name}: {text}")

    pack = json.loads(path.read_text(encoding="utf-8"))
    for error in validator.iter_errors(pack):
        fault(f"schema: {'/'.join(map(str, error.path))}: {error.message}")
    if pack.get("id") != path.stem:
        fault(f"id {pack.get('id')!r} is not the file name")
    if pack.get("id") not in COUNTS:
        fault("not a built-in pack id")
        return
    accounts, journal_count = COUNTS[pack["id"]]
    if len(pack["accounts"]) != accounts:
        fault(f"{len(pack['accounts'])} accounts, {accounts} expected")
    if len(pack["journals"]) != journal_count:
        fault(f"{len(pack['journals'])} journals, {journal_count} expected")
    if pack["journals"] != journals(pack["id"]):
        fault(f"journals {pack['journals']}")
    for key, value in (("schema_version", "1.0"), ("country", "NL"), ("tax_year_min", 2024),
                       ("extends", None)):
        if pack.get(key, "absent") != value:
            fault(f"{key} is {pack.get(key, 'absent')!r}, {value!r} expected")
    if set(pack["name"]) != {"nl", "en", "de", "fr"} or set(pack["description"]) != {"nl", "en"}:
        fault("name in four languages and description in Dutch and English expected")

    ids = [a["id"] for a in pack["accounts"]]
    if len(set(ids)) != len(ids):
        fault("an account number occurs twice")
    for account in pack["accounts"]:
        number = account["id"]
        profit_loss = number[0] in "48"
        if account["account_type"] != ("ProfitLoss" if profit_loss else "Balance"):
            fault(f"{number}: account type {account['account_type']}")
        if profit_loss != ("default_vat_code" in account):
            fault(f"{number}: a default VAT code belongs to profit-and-loss accounts only")
        category = expected_category(number)
        got = account.get("category")
        if category is None and got not in COST_CATEGORIES:
            fault(f"{number}: category {got!r} is no cost category")
        if category is not None and got != category:
            fault(f"{number}: category {got!r}, {category!r} expected")
        if number in SHARED and account["description"]["nl"] != SHARED[number]:
            fault(f"{number}: description {account['description']['nl']!r}")
        if number == "47100" and account.get("default_vat_code") != "21in":
            fault("47100 carries 21in")
    for number in SHARED:
        if number not in ids:
            fault(f"account {number} is missing")
    # Balance accounts first (99997 and 99998 last among them), then costs, then revenue.
    order = [0 if a["account_type"] == "Balance" else 1 if a["id"][0] == "4" else 2
             for a in pack["accounts"]]
    if order != sorted(order):
        fault("accounts are not listed balance, costs, revenue")
    balance = [a for a in ids if a[0] not in "48"]
    if balance[-2:] != ["99997", "99998"]:
        fault("99997 and 99998 do not close the balance accounts")


def main():
    folder = pathlib.Path(sys.argv[1])
    names = sorted(p.name for p in folder.glob("*.json"))
    faults = []
    if names != FILES:
        faults.append(f"pack files {names}, expected {FILES}")
    schema = json.loads((folder / "schema.json").read_text(encoding="utf-8"))
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)
    for name in FILES:
        if name != "schema.json" and (folder / name).exists():
            check_pack(folder / name, validator, faults)
    for f in faults:
        print(f)
    print(f"{len(FILES) - 1} packs checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
