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
COUNTS = {"algemeen": (55, 4), "bouw": (52, 4), "creatief": (46, 4), "detailhandel": (53, 6),
          "groothandel": (64, 5), "horeca": (56, 5), "transport": (48, 4), "verhuur": (47, 4),
          "zorg": (45, 4), "zzp-dienst": (46, 4)}

# The settings every pack gives, with what the account of each must be: balance or
# profit-and-loss, and for the latter the first digit. The margin scheme's four are given by the
# packs that keep goods in stock, all four or none.
ROLES = {"depreciation_expense_account": ("ProfitLoss", "4"),
         "depreciation_accumulated_account": ("Balance", None),
         "fx_gain_account": ("ProfitLoss", "8"), "fx_loss_account": ("ProfitLoss", "4"),
         "default_debit_account": ("ProfitLoss", "4"), "default_credit_account": ("ProfitLoss", "8"),
         "result_account": ("Balance", None), "capital_account": ("Balance", None),
         "default_vat_input_account": ("Balance", None)}
MARGIN = {"margin_purchase_account": ("ProfitLoss", "4"), "margin_sales_account": ("ProfitLoss", "8"),
          "margin_stock_account": ("Balance", None), "margin_vat_account": ("Balance", None)}
ICP = ("icp_goods_accounts", "icp_services_accounts")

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
    if number.startswith("84"):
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
    # The packs of the margin scheme: its sales book into a journal of their own.
    if pack_id in ("detailhandel", "groothandel"):
        rows.insert(2, ("VERKAE", "Verkoop margegoederen", "Sales"))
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
        # The care pack's costs serve exempt care: their VAT is a cost, not input VAT.
        if number == "47100" and account.get("default_vat_code") != (
                None if pack["id"] == "zorg" else "21in"):
            fault("47100 carries 21in (none on zorg)")
        if "vat_box" in account and not profit_loss:
            fault(f"{number}: a VAT box belongs to profit-and-loss accounts only")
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
    check_settings(pack, fault)


def check_settings(pack, fault):
    """Every setting the pack gives names accounts of the pack that fit the role."""
    settings = pack.get("settings") or {}
    by_id = {a["id"]: a for a in pack["accounts"]}
    roles = dict(ROLES)
    given_margin = [key for key in MARGIN if key in settings]
    if given_margin and len(given_margin) != len(MARGIN):
        fault(f"margin settings {given_margin}: all four or none")
    roles.update({key: MARGIN[key] for key in given_margin})
    for key, (account_type, digit) in roles.items():
        account = by_id.get(settings.get(key))
        if account is None:
            fault(f"setting {key} {settings.get(key)!r} names no account of the pack")
        elif account["account_type"] != account_type or (digit and account["id"][0] != digit):
            fault(f"setting {key}: account {account['id']} does not fit the role")
    for key in ICP:
        if key not in settings:
            fault(f"setting {key} is missing")
            continue
        for number in settings[key]:
            account = by_id.get(number)
            # A supply to another EU country: revenue at the zero rate.
            if account is None or account.get("default_vat_code") != "0uit" or number[0] != "8":
                fault(f"setting {key}: {number} is no zero-rate revenue account of the pack")
    if set(settings) - set(ROLES) - set(MARGIN) - set(ICP):
        fault(f"settings {sorted(set(settings) - set(ROLES) - set(MARGIN) - set(ICP))} unknown")
    eu = [a["id"] for a in pack["accounts"] if a["id"][0] == "8" and
          a.get("default_vat_code") == "0uit" and " EU" in a["description"]["nl"] and
          "buiten" not in a["description"]["nl"]]
    listed = sorted(settings.get(ICP[0], []) + settings.get(ICP[1], []))
    if listed != sorted(eu):
        fault(f"EU supply accounts {eu} are not listed exactly once for the ICP listing: {listed}")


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
