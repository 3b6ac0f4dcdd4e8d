# Shared by the workbook tests: builds workbooks with openpyxl and edits their XML parts where
# openpyxl cannot write what a test needs (cached formula values, rich text, Strict files).
import datetime
import re
import sys
import zipfile

import openpyxl

out = sys.argv[1]

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
STRICT_RELS = "http://purl.oclc.org/ooxml/officeDocument/relationships"


def patch(path, edits):
    """edits: {part name: function(text) -> text}; every other part is copied."""
    with zipfile.ZipFile(path) as zin:
        items = [(i.filename, zin.read(i.filename)) for i in zin.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in items:
            if name in edits:
                data = edits[name](data.decode()).encode()
            z.writestr(name, data)


def xml_parts(path):
    with zipfile.ZipFile(path) as zin:
        return [n for n in zin.namelist() if n.endswith(".xml") or n.endswith(".rels")]


def to_strict(path):
    def edit(text):
        return text.replace(MAIN, STRICT_MAIN).replace(RELS, STRICT_RELS)
    patch(path, {n: edit for n in xml_parts(path)})


def prefix_elements(text):
    """Writes every element of the main namespace with an x: prefix."""
    text = text.replace('xmlns="%s"' % MAIN, 'xmlns:x="%s"' % MAIN)
    return re.sub(r"<(/?)([A-Za-z]+)(?=[\s>/])", r"<\1x:\2", text)


def to_shared_strings(path):
    """Moves every plain inline string of the sheets into a shared-strings part, as office
    programs write them (openpyxl writes inline strings only)."""
    with zipfile.ZipFile(path) as zin:
        names = zin.namelist()
    strings = []

    def sheet(text):
        def repl(m):
            strings.append(m.group(3))
            return '<c %st="s"%s><v>%d</v></c>' % (m.group(1), m.group(2), len(strings) - 1)
        return re.sub(r'<c ([^>]*?)t="inlineStr"([^>]*)><is><t[^>]*>(.*?)</t></is></c>', repl, text)

    patch(path, {n: sheet for n in names if n.startswith("xl/worksheets/sheet")})
    sst = '<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (
        MAIN, len(strings), len(strings), "".join("<si><t>%s</t></si>" % s for s in strings))
    rel = ('<Relationship Type="%s/sharedStrings" Target="sharedStrings.xml" Id="rIdStrings"/>'
           '</Relationships>' % RELS)
    override = ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    patch(path, {"xl/_rels/workbook.xml.rels": lambda t: t.replace("</Relationships>", rel),
                 "[Content_Types].xml": lambda t: t.replace("</Types>", override)})
    with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/sharedStrings.xml", sst)
