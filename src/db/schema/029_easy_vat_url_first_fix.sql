-- The first default of easy_vat_url pointed at a general page; move rows that still hold it to
-- the second default. A value that a user chose is left alone.

UPDATE settings SET value = 'https://www.belastingdienst.nl/wps/wcm/connect/nl/btw/content/btw-aangifte-doen'
WHERE key = 'easy_vat_url' AND value = 'https://www.belastingdienst.nl/wps/wcm/connect/nl/btw/btw';
