// web-ifc's side of bench/compare/decoration_compare.sh: the same work as
// our decoration through web-ifc's own API. Opens the model, finds each
// listed wall by its Tag, adds the records our decoration adds for the fixed
// wall record of decoration_bench_korvel.cpp (base and component quantities,
// three property sets, each with its relation; the material's property set
// on IFCMATERIAL 'Material 1'), saves the model and writes it with the
// materials report into a ZIP archive, both deflated at zlib's default level.
// Usage: node decoration_webifc_bench.js model.ifc tags.txt archive.zip
const W = require(process.env.WEB_IFC + '/web-ifc-api-node.js');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const [modelPath, tagsPath, archivePath] = process.argv.slice(2);
const S = W.IFC2X3;
const now = () => Number(process.hrtime.bigint()) / 1e9;

// One deflated member: gzip's trailer carries the CRC-32 and the size.
function member(name, data) {
  const gz = zlib.gzipSync(data);
  return { name: Buffer.from(name), crc: gz.readUInt32LE(gz.length - 8), size: data.length,
           deflated: gz.subarray(10, gz.length - 8) };
}

function writeZip(file, members) {
  const parts = [], central = [];
  let offset = 0;
  for (const m of members) {
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt16LE(8, 8);
    local.writeUInt32LE(m.crc, 14); local.writeUInt32LE(m.deflated.length, 18); local.writeUInt32LE(m.size, 22);
    local.writeUInt16LE(m.name.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0); entry.writeUInt16LE(20, 4); entry.writeUInt16LE(20, 6);
    entry.writeUInt16LE(8, 10); entry.writeUInt32LE(m.crc, 16); entry.writeUInt32LE(m.deflated.length, 20);
    entry.writeUInt32LE(m.size, 24); entry.writeUInt16LE(m.name.length, 28); entry.writeUInt32LE(offset, 42);
    parts.push(local, m.name, m.deflated);
    central.push(entry, m.name);
    offset += 30 + m.name.length + m.deflated.length;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(members.length, 8); end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(dir.length, 12); end.writeUInt32LE(offset, 16);
  fs.writeFileSync(file, Buffer.concat([...parts, dir, end]));
}

(async () => {
  const api = new W.IfcAPI();
  await api.Init();
  const tags = fs.readFileSync(tagsPath, 'latin1').split('\n').filter(t => t);
  const t0 = now();
  const m = api.OpenModel(new Uint8Array(fs.readFileSync(modelPath)));
  const t1 = now();

  const byTag = new Map();
  const walls = api.GetLineIDsWithType(m, W.IFCWALLSTANDARDCASE);
  for (let i = 0; i < walls.size(); ++i) {
    const line = api.GetLine(m, walls.get(i));
    if (line.Tag) byTag.set(line.Tag.value, line.expressID);
  }
  const history = new W.Handle(api.GetLineIDsWithType(m, W.IFCOWNERHISTORY).get(0));
  const label = t => new S.IfcLabel(t);
  const guid = () => api.CreateIFCGloballyUniqueId(m);
  const write = line => { api.WriteLine(m, line); return new W.Handle(line.expressID); };
  const relate = (element, set) =>
    write(new S.IfcRelDefinesByProperties(guid(), history, null, null, [new W.Handle(element)], set));
  const pset = (element, name, properties) =>
    relate(element, write(new S.IfcPropertySet(guid(), history, label(name), null, properties)));
  const materialPset = element =>
    pset(element, 'Material', [write(new S.IfcPropertySingleValue(label('Density'), null, new S.IfcText('2400'), null))]);
  const quantity = (Kind, Measure, name, value) => write(new Kind(label(name), null, null, new Measure(value)));

  const report = ['"ifc element id";"element guid";"vol Material 1";"sur Material 1";"vol Material 2";' +
                  '"sur Material 2";"vol Material 3";"sur Material 3"\r\n'];
  let decorated = 0;
  for (const tag of tags) {
    const ref = byTag.get(tag);
    if (ref === undefined) continue;
    const base = [
      quantity(S.IfcQuantityLength, S.IfcLengthMeasure, 'Length', 4.5),
      quantity(S.IfcQuantityLength, S.IfcLengthMeasure, 'Height', 2.7),
      quantity(S.IfcQuantityLength, S.IfcLengthMeasure, 'Width', 0.3),
      quantity(S.IfcQuantityArea, S.IfcAreaMeasure, 'GrossFootprintArea', 1.35),
      quantity(S.IfcQuantityArea, S.IfcAreaMeasure, 'NetFootprintArea', 1.35),
      quantity(S.IfcQuantityVolume, S.IfcVolumeMeasure, 'GrossVolume', 3.6),
      quantity(S.IfcQuantityVolume, S.IfcVolumeMeasure, 'NetVolume', 3.2)];
    relate(ref, write(new S.IfcElementQuantity(guid(), history, label('BaseQuantities'), null,
                                               label('Korvel BIM Base Quantities'), base)));
    const layers = [];
    for (let i = 1; i <= 3; ++i) {
      const parts = [quantity(S.IfcQuantityArea, S.IfcAreaMeasure, 'Projected Component/Skin Area', 12.15),
                     quantity(S.IfcQuantityVolume, S.IfcVolumeMeasure, 'Skin/Component Volume', 1.2)];
      layers.push(write(new S.IfcPhysicalComplexQuantity(label('Material ' + i), null, parts, label('layer'), null, null)));
      report.push(ref + ';' + tag + ';' + ';;'.repeat(i - 1) + '1.200000;12.150000' + ';;'.repeat(3 - i) + '\r\n');
    }
    relate(ref, write(new S.IfcElementQuantity(guid(), history, label('Component Quantities'), null,
                                               label('Korvel BIM Components Quantities'), layers)));
    pset(ref, 'Pset_WallCommon', [
      write(new S.IfcPropertySingleValue(label('IsExternal'), null, new S.IfcBoolean(true), null)),
      write(new S.IfcPropertyBoundedValue(label('Tolerance'), null, new S.IfcReal(2), new S.IfcReal(1), null))]);
    pset(ref, 'Korvel Custom properties', [
      write(new S.IfcPropertySingleValue(label('Manufacturer'), null, label('ACME'), null)),
      write(new S.IfcPropertySingleValue(label('guid'), null, label(''), null))]);
    materialPset(ref);
    ++decorated;
  }
  const materials = api.GetLineIDsWithType(m, W.IFCMATERIAL);
  for (let i = 0; i < materials.size(); ++i)
    if (api.GetLine(m, materials.get(i)).Name.value === 'Material 1') materialPset(materials.get(i));
  const t2 = now();

  const model = api.SaveModel(m);
  const t3 = now();
  writeZip(archivePath, [member(path.basename(modelPath), model), member('mat_report.csv', report.join(''))]);
  const t4 = now();
  console.log('decorated ' + decorated + ' walls, ' + api.GetAllLines(m).size() + ' records, ' + model.length +
              ' bytes; open ' + (t1 - t0).toFixed(3) + ' s, decorate ' + (t2 - t1).toFixed(3) + ' s, save ' +
              (t3 - t2).toFixed(3) + ' s, zip ' + (t4 - t3).toFixed(3) + ' s');
})().catch(e => { console.log('error ' + e); process.exit(1); });
