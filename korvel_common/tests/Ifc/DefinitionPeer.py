# The definition service on 127.0.0.1 for the tests: answers the three
# paths from a small catalogue, counts every request in <dir>/requests and
# can be told (by files in <dir>) to answer 404, HTML, cut XML, a huge body,
# 100,000 nested elements or nothing for a while.
import os, sys, time, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]

PSETS = '''<?xml version="1.0" encoding="UTF-8"?><IFC>
<IFCPropertySet><Name>Pset_WallCommon</Name></IFCPropertySet>
<IFCPropertySet><Name>Pset_SlabCommon</Name></IFCPropertySet></IFC>'''

PROPS = {
    'Pset_WallCommon': ['IsExternal', 'FireRating'],
    'Pset_SlabCommon': ['LoadBearing'],
    'Pset_Žlutá': ['Barva'],
}


def mode():
    path = os.path.join(folder, 'mode')
    return open(path).read().strip() if os.path.exists(path) else ''


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def answer(self, status, body, kind='text/xml'):
        data = body.encode('utf-8')
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        with open(os.path.join(folder, 'requests'), 'a', encoding='utf-8') as f:
            f.write(url.path + ' ' + ' '.join('%s=%s' % (k, v[0]) for k, v in sorted(query.items())) + '\n')
        m = mode()
        if m == '404':
            return self.answer(404, 'not here', 'text/plain')
        if m == 'html':
            return self.answer(200, '<html><body><p>Maintenance</body></html>', 'text/html')
        if m == 'cut':
            return self.answer(200, PSETS[:len(PSETS) // 2])
        if m == 'huge':
            self.send_response(200)
            self.send_header('Content-Type', 'text/xml')
            self.send_header('Content-Length', str(40 << 20))
            self.end_headers()
            chunk = b'<IFC>' + b' ' * 65531
            try:
                for _ in range(40 << 4):
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        if m == 'deep':
            return self.answer(200, '<?xml version="1.0" encoding="UTF-8"?><IFC>' + '<IFCPropertySet>' * 100000)
        if m == 'slow':
            time.sleep(7)
            return self.answer(200, PSETS)
        prefix = 'PHP Notice: something\n' if m == 'prefix' else ''
        if url.path == '/ifc/pset_list.php':
            return self.answer(200, prefix + PSETS)
        if url.path == '/ifc/property_list.php':
            name = query.get('pset', [''])[0]
            props = ''.join('<IFCProperty><Name>%s</Name></IFCProperty>' % p for p in PROPS.get(name, ['Only']))
            return self.answer(200, prefix + '<?xml version="1.0"?><IFC><IFCPropertySet><Name>%s</Name>%s</IFCPropertySet></IFC>' % (name, props))
        if url.path == '/ifc/property_def.php':
            name = query.get('pset', [''])[0]
            prop = query.get('property', [''])[0]
            return self.answer(200, prefix + '<?xml version="1.0"?><IFC><IFCPropertySet><Name>%s</Name><IFCProperty Type="SingleValue">'
                               '<Name>%s</Name><Definition>Defined %s</Definition>'
                               '<IFCValueType PrimitiveType="boolean">IfcBoolean</IFCValueType></IFCProperty></IFCPropertySet></IFC>'
                               % (name, prop, prop))
        return self.answer(404, 'unknown', 'text/plain')


server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
with open(os.path.join(folder, 'port.tmp'), 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, 'port.tmp'), os.path.join(folder, 'port'))
server.serve_forever()
