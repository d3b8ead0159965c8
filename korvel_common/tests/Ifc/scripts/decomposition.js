// Writes the decomposition tree of an IFC model as web-ifc sees it (sites,
// buildings, storeys, their elements by GlobalId, openings with the element
// filling them) into a new XML file, and as JSON which sets web-ifc relates
// to each object: {GlobalId: ["IfcPropertySet#id", "IfcElementQuantity#id"]}.
const W = require(process.env.WEB_IFC + '/web-ifc-api-node.js');
const fs = require('fs');

const esc = s => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

(async () => {
  const api = new W.IfcAPI();
  await api.Init();
  const m = api.OpenModel(new Uint8Array(fs.readFileSync(process.argv[2])));
  const guid = id => api.GetLine(m, id).GlobalId.value;
  const name = id => api.GetNameFromTypeCode(api.GetLineType(m, id));
  const lines = type => { const v = api.GetLineIDsWithType(m, type), out = []; for (let i = 0; i < v.size(); i++) out.push(api.GetLine(m, v.get(i))); return out; };

  const openings = {}, fillings = {};
  for (const r of lines(W.IFCRELVOIDSELEMENT))
    (openings[r.RelatingBuildingElement.value] ||= []).push(r.RelatedOpeningElement.value);
  for (const r of lines(W.IFCRELFILLSELEMENT))
    fillings[r.RelatingOpeningElement.value] = r.RelatedBuildingElement.value;

  const element = (id, indent) => {
    let xml = indent + '<' + name(id) + ' id="' + esc(guid(id)) + '"';
    const holes = openings[id] || [];
    if (!holes.length) return xml + '/>\n';
    xml += '>\n';
    for (const o of holes) {
      xml += indent + '  <IfcOpeningElement id="' + esc(guid(o)) + '">\n';
      if (fillings[o] !== undefined) xml += element(fillings[o], indent + '    ');
      xml += indent + '  </IfcOpeningElement>\n';
    }
    return xml + indent + '</' + name(id) + '>\n';
  };

  const tree = await api.properties.getSpatialStructure(m, false);
  let xml = '<?xml version="1.0" encoding="UTF-8"?>\n<ifc xmlns:xlink="http://www.w3.org/1999/xlink">\n' +
            '  <decomposition>\n    <IfcProject>\n';
  const level = (node, tag) => node.children.filter(c => name(c.expressID) === tag);
  for (const site of level(tree, 'IfcSite')) {
    xml += '      <IfcSite id="' + esc(guid(site.expressID)) + '">\n';
    for (const building of level(site, 'IfcBuilding')) {
      xml += '        <IfcBuilding id="' + esc(guid(building.expressID)) + '">\n';
      for (const storey of level(building, 'IfcBuildingStorey')) {
        xml += '          <IfcBuildingStorey id="' + esc(guid(storey.expressID)) + '">\n';
        for (const child of storey.children) xml += element(child.expressID, '            ');
        xml += '          </IfcBuildingStorey>\n';
      }
      xml += '        </IfcBuilding>\n';
    }
    xml += '      </IfcSite>\n';
  }
  xml += '    </IfcProject>\n  </decomposition>\n</ifc>\n';
  fs.writeFileSync(process.argv[3], xml);

  const related = {};
  for (const r of lines(W.IFCRELDEFINESBYPROPERTIES)) {
    const set = r.RelatingPropertyDefinition.value;
    const kind = name(set) === 'IfcElementQuantity' ? 'IfcElementQuantity' : 'IfcPropertySet';
    for (const o of r.RelatedObjects) {
      let g;
      try { g = guid(o.value); } catch (e) { continue; }
      (related[g] ||= []).push(kind + '#' + guid(set));
    }
  }
  fs.writeFileSync(process.argv[4], JSON.stringify(related));
  console.log('written');
})().catch(e => { console.log('error ' + e); process.exit(2); });
