-- Both earlier defaults of easy_vat_url become the login page for entrepreneurs (the current
-- default). A value that a user chose is left alone.

UPDATE settings SET value = 'https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/inloggen-voor-ondernemers'
WHERE key = 'easy_vat_url' AND value IN ('https://www.belastingdienst.nl/wps/wcm/connect/nl/btw/btw', 'https://www.belastingdienst.nl/wps/wcm/connect/nl/btw/content/btw-aangifte-doen');
