// Opens two IFC files with web-ifc and compares them: the number of lines per
// entity, and for every line of the first its type and raw arguments (texts
// exactly, reals to 12 significant digits, references and integers exactly).
// Prints "same <lines>" or the first differences; exits 1 on a difference.
const W = require(process.env.WEB_IFC + '/web-ifc-api-node.js');
const fs = require('fs');

function close(a, b) {
  if (a === b) return true;
  // Reals come as their text; ours are written with 13 significant digits.
  const real = /^[-+]?[0-9]+\.?[0-9]*([eE][-+]?[0-9]+)?$/;
  if (typeof a === 'string' && typeof b === 'string' && real.test(a) && real.test(b))
    return close(parseFloat(a), parseFloat(b));
  if (typeof a === 'number' && typeof b === 'number')
    return Math.abs(a - b) <= 1e-12 * Math.max(Math.abs(a), Math.abs(b));
  if (Array.isArray(a) && Array.isArray(b))
    return a.length === b.length && a.every((x, i) => close(x, b[i]));
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    const ka = Object.keys(a), kb = Object.keys(b);
    return ka.length === kb.length && ka.every(k => close(a[k], b[k]));
  }
  return false;
}

(async () => {
  const api = new W.IfcAPI();
  await api.Init();
  const open = p => api.OpenModel(new Uint8Array(fs.readFileSync(p)));
  const a = open(process.argv[2]), b = open(process.argv[3]);
  const counts = m => {
    const ids = api.GetAllLines(m), c = {};
    for (let i = 0; i < ids.size(); i++) {
      const t = api.GetLineType(m, ids.get(i));
      c[t] = (c[t] || 0) + 1;
    }
    return [ids, c];
  };
  const [ida, ca] = counts(a), [idb, cb] = counts(b);
  const problems = [];
  if (!close(ca, cb)) problems.push('entity counts differ ' + JSON.stringify(ca) + ' / ' + JSON.stringify(cb));
  for (let i = 0; i < ida.size() && problems.length < 5; i++) {
    const id = ida.get(i);
    const la = api.GetRawLineData(a, id), lb = api.GetRawLineData(b, id);
    if (!close(la, lb)) problems.push(JSON.stringify(la) + '\n  ' + JSON.stringify(lb));
  }
  if (api.GetModelSchema(a) !== api.GetModelSchema(b)) problems.push('schema differs');
  if (problems.length) { console.log(problems.join('\n')); process.exit(1); }
  console.log('same ' + ida.size());
})().catch(e => { console.log('error ' + e); process.exit(2); });
