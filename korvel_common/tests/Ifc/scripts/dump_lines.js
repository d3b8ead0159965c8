// Prints, for each express id given after the file, one line: the id, the
// entity name and the raw arguments as web-ifc reads them (JSON).
const W = require(process.env.WEB_IFC + '/web-ifc-api-node.js');
const fs = require('fs');
(async () => {
  const api = new W.IfcAPI();
  await api.Init();
  const m = api.OpenModel(new Uint8Array(fs.readFileSync(process.argv[2])));
  console.log('schema ' + api.GetModelSchema(m) + ' lines ' + api.GetAllLines(m).size());
  for (const id of process.argv.slice(3).map(Number)) {
    const line = api.GetRawLineData(m, id);
    const name = api.GetNameFromTypeCode(api.GetLineType(m, id));
    console.log(id + ' ' + name + ' ' + JSON.stringify(line.arguments));
  }
})().catch(e => { console.log('error ' + e); process.exit(2); });
