"""Checks an IFC summary: every element of the decomposition (storey
children and the first child of their openings, the first of each GlobalId)
holds exactly the set references that web-ifc relates to it, and every
referenced set has its definition. Prints "ok <elements with sets>" or the
problems. With a second XML file, also checks that its decomposition equals
the first one's."""
import json
import sys
import xml.etree.ElementTree as ET

XLINK = '{http://www.w3.org/1999/xlink}href'


def walk(project):
    for site in project.findall('IfcSite'):
        for building in site.findall('IfcBuilding'):
            for storey in building.findall('IfcBuildingStorey'):
                for element in storey:
                    yield element
                    for opening in element.findall('IfcOpeningElement'):
                        children = list(opening)
                        if children:
                            yield children[0]


def main():
    root = ET.parse(sys.argv[1]).getroot()
    related = json.load(open(sys.argv[2]))
    problems = []
    defined = {(d.tag, d.get('id')) for lst in ('properties', 'quantities') for d in root.find(lst)}
    seen = set()
    with_sets = 0
    for element in walk(root.find('decomposition').find('IfcProject')):
        guid = element.get('id')
        if guid is None or guid in seen:
            continue
        seen.add(guid)
        refs = sorted(r.tag + r.get(XLINK) for r in element
                      if r.tag in ('IfcPropertySet', 'IfcElementQuantity'))
        expected = sorted(set(related.get(guid, [])))
        if refs != expected:
            problems.append('%s %s: %s != %s' % (element.tag, guid, refs, expected))
        if refs:
            with_sets += 1
        for r in element:
            if r.tag in ('IfcPropertySet', 'IfcElementQuantity') and (r.tag, r.get(XLINK)[1:]) not in defined:
                problems.append('no definition for ' + r.get(XLINK))
    if len(sys.argv) > 3:
        again = ET.parse(sys.argv[3]).getroot()
        if ET.tostring(root.find('decomposition')) != ET.tostring(again.find('decomposition')):
            problems.append('the second run changed the decomposition')
    print('\n'.join(problems[:10]) if problems else 'ok %d' % with_sets)


main()
