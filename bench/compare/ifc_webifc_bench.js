// web-ifc's side of bench/compare/ifc_compare.sh: opens the file and saves
// the model again.
const W = require(process.env.WEB_IFC + '/web-ifc-api-node.js');
const fs = require('fs');
(async () => {
  const api = new W.IfcAPI();
  await api.Init();
  const t0 = Date.now();
  const m = api.OpenModel(new Uint8Array(fs.readFileSync(process.argv[2])));
  const t1 = Date.now();
  fs.writeFileSync(process.argv[3], api.SaveModel(m));
  const t2 = Date.now();
  console.log(api.GetAllLines(m).size() + ' records, parse ' + ((t1 - t0) / 1000).toFixed(2) +
              ' s, write ' + ((t2 - t1) / 1000).toFixed(2) + ' s');
})().catch(e => { console.log('error ' + e); process.exit(1); });
