// Prints as JSON every property relation web-ifc reads from the file: the
// related objects and the related set with its name and members (each
// member's entity name and raw arguments).
const W = require(process.env.WEB_IFC + '/web-ifc-api-node.js');
const fs = require('fs');
(async () => {
  const api = new W.IfcAPI();
  await api.Init();
  const m = api.OpenModel(new Uint8Array(fs.readFileSync(process.argv[2])));
  const ids = api.GetLineIDsWithType(m, W.IFCRELDEFINESBYPROPERTIES);
  const rels = [];
  const nameOf = id => api.GetNameFromTypeCode(api.GetLineType(m, id));
  for (let i = 0; i < ids.size(); ++i) {
    const rel = api.GetRawLineData(m, ids.get(i));
    const objects = rel.arguments[4].map(r => r.value);
    const setId = rel.arguments[5].value;
    const set = api.GetRawLineData(m, setId);
    const type = nameOf(setId).toUpperCase();
    const list = type === 'IFCELEMENTQUANTITY' ? set.arguments[5] : set.arguments[4];
    const members = !Array.isArray(list) ? [] : list.map(r => ({ type: nameOf(r.value).toUpperCase(), args: api.GetRawLineData(m, r.value).arguments }));
    const method = type === 'IFCELEMENTQUANTITY' && set.arguments[4] ? set.arguments[4].value : null;
    rels.push({ objects, set: { type, name: set.arguments[2] ? set.arguments[2].value : null, method, members } });
  }
  console.log(JSON.stringify({ rels }));
})().catch(e => { console.log('error ' + e); process.exit(2); });
