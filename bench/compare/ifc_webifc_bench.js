// web-ifc's side of bench/compare/ifc_compare.sh: opens the file and saves
// the model again.
const W = require(process.env.WEB_IFC + '/web-ifc-api-node.js');
const fs = require('fs');
(async () => {
  const api = new W.IfcAPI();
  await api.Init();
  const now = () => Number(process.hrtime.bigint()) / 1e9;
  const t0 = now();
  const m = api.OpenModel(new Uint8Array(fs.readFileSync(process.argv[2])));
  const t1 = now();
  fs.writeFileSync(process.argv[3], api.SaveModel(m));
  const t2 = now();
  console.log(api.GetAllLines(m).size() + ' records, parse ' + (t1 - t0).toFixed(4) +
              ' s, write ' + (t2 - t1).toFixed(4) + ' s');
})().catch(e => { console.log('error ' + e); process.exit(1); });
