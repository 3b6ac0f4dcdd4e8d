// The OpenID provider of the sign-in tests, on loopback over HTTPS with a certificate of the
// test's own CA. Sign-in pages are reduced to two form posts that a test can make without a
// browser: POST /interaction/:uid/login with "login=<account>", or /interaction/:uid/abort.
//
//   node provider.mjs <cert.pem> <key.pem> <host name> <client id> <client secret> <redirect uri>
//
// Prints "READY <port>" once it listens on 127.0.0.1.
import https from 'node:https';
import fs from 'node:fs';
import Provider from 'oidc-provider';

const [cert, key, hostName, clientId, clientSecret, redirectUri] = process.argv.slice(2);

// Test accounts: claims as a provider would hand them out.
const accounts = {
  alice: { email: 'alice@example.com', name: "Alice O'Brien \\ </script>" },
  bob: { preferred_username: 'bobby' },
  carol: {},
};

const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) });
server.listen(0, '127.0.0.1', () => {
  const port = server.address().port;
  const issuer = `https://${hostName}:${port}`;
  const provider = new Provider(issuer, {
    clients: [{
      client_id: clientId,
      client_secret: clientSecret,
      redirect_uris: [redirectUri],
      grant_types: ['authorization_code'],
      response_types: ['code'],
      token_endpoint_auth_method: 'client_secret_basic',
    }],
    pkce: { required: () => true },
    features: { devInteractions: { enabled: false } },
    interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
    claims: { openid: ['sub'], email: ['email'], profile: ['name', 'preferred_username'] },
    conformIdTokenClaims: false,
    cookies: { keys: ['sign-in-test-cookie-key'] },
    async findAccount(ctx, id) {
      if (!accounts[id]) return undefined;
      return { accountId: id, async claims() { return { sub: id, ...accounts[id] }; } };
    },
  });

  const readBody = (req) => new Promise((resolve) => {
    let data = '';
    req.on('data', (c) => { data += c; });
    req.on('end', () => resolve(new URLSearchParams(data)));
  });

  const callback = provider.callback();
  server.on('request', async (req, res) => {
    const m = req.url.match(/^\/interaction\/([^/?]+)(?:\/(login|abort))?/);
    if (!m) return callback(req, res);
    try {
      if (!m[2]) {
        res.writeHead(200, { 'content-type': 'text/html' });
        return res.end(`<form method="post" action="/interaction/${m[1]}/login"><input name="login"></form>`);
      }
      if (m[2] === 'abort') {
        return await provider.interactionFinished(req, res,
          { error: 'access_denied', error_description: 'the user cancelled' },
          { mergeWithLastSubmission: false });
      }
      const body = await readBody(req);
      const accountId = body.get('login');
      const details = await provider.interactionDetails(req, res);
      const grant = new provider.Grant({ accountId, clientId: details.params.client_id });
      grant.addOIDCScope(details.params.scope);
      const grantId = await grant.save();
      return await provider.interactionFinished(req, res,
        { login: { accountId }, consent: { grantId } }, { mergeWithLastSubmission: false });
    } catch (e) {
      res.writeHead(500, { 'content-type': 'text/plain' });
      res.end(String(e));
    }
  });
  process.stdout.write(`READY ${port}\n`);
});
