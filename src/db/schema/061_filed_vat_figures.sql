-- The figures of a VAT return as they were when it was filed.

ALTER TABLE vat_return_status ADD COLUMN rubrieken_json TEXT;
