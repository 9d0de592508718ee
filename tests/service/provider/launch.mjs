// The OpenID provider of the collaboration tests and of `make service`.
//
//   node launch.mjs --modules DIR [--public-client ID] [--service-client ID]
//                   [--access-token-ttl SECONDS]
//
// DIR is the node_modules folder that scripts/setup installs (third_party/oidc-provider/
// node_modules). The provider binds 127.0.0.1 on a free port first and is then built with the
// issuer http://127.0.0.1:{port}, which it prints as its first line on standard output (no
// trailing "/"). The collaboration service's client secret comes from the environment
// variable MORVEL_PROVIDER_SERVICE_SECRET. The provider ends on SIGTERM and when its standard
// input closes. Its login and consent pages are the package's development pages: any login
// name is accepted, and their Cancel link answers access_denied. Every account's e-mail address
// is "<login>@example.test", verified unless the login begins with "unverified-".
import { createRequire } from 'node:module';
import { generateKeyPairSync, randomBytes } from 'node:crypto';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at === -1) return fallback;
  if (at + 1 >= process.argv.length) {
    console.error(`${name} needs a value`);
    process.exit(2);
  }
  return process.argv[at + 1];
}

const modules = option('--modules');
if (!modules) {
  console.error('--modules is required (third_party/oidc-provider/node_modules)');
  process.exit(2);
}
const publicClient = option('--public-client', 'morvel-desktop');
const serviceClient = option('--service-client', 'morvel-test-service');
const accessTokenTtl = Number(option('--access-token-ttl', '3600'));
if (!Number.isInteger(accessTokenTtl) || accessTokenTtl < 1) {
  console.error('--access-token-ttl must be a positive number of seconds');
  process.exit(2);
}
const serviceSecret = process.env.MORVEL_PROVIDER_SERVICE_SECRET;
if (!serviceSecret) {
  console.error('MORVEL_PROVIDER_SERVICE_SECRET must hold the collaboration service\'s client secret');
  process.exit(2);
}

const require = createRequire(path.join(path.resolve(modules), 'index.js'));
let entry;
try {
  entry = require.resolve('oidc-provider');
} catch {
  console.error(`oidc-provider is not installed under ${modules}; run scripts/setup`);
  process.exit(2);
}
const { default: Provider } = await import(pathToFileURL(entry).href);

const server = http.createServer();
await new Promise((resolve, reject) => {
  server.once('error', reject);
  server.listen(0, '127.0.0.1', resolve);
});
const issuer = `http://127.0.0.1:${server.address().port}`;

const { privateKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
const signingKey = { ...privateKey.export({ format: 'jwk' }), kid: randomBytes(8).toString('hex'), use: 'sig', alg: 'RS256' };

const provider = new Provider(issuer, {
  clients: [
    {
      // The program: a native application, no secret, PKCE S256. Loopback redirects match
      // whatever their port, so tests may run the callback listener on another port.
      client_id: publicClient,
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      redirect_uris: ['http://127.0.0.1:18453/callback'],
      grant_types: ['authorization_code'],
      response_types: ['code'],
      id_token_signed_response_alg: 'RS256',
    },
    {
      // The collaboration service: a confidential client that only introspects tokens.
      client_id: serviceClient,
      client_secret: serviceSecret,
      token_endpoint_auth_method: 'client_secret_basic',
      redirect_uris: [],
      grant_types: [],
      response_types: [],
    },
  ],
  scopes: ['openid', 'email', 'profile'],
  claims: {
    openid: ['sub'],
    email: ['email', 'email_verified'],
    profile: ['name', 'preferred_username'],
  },
  // The scope claims go into the ID token too, not only to the userinfo endpoint.
  conformIdTokenClaims: false,
  async findAccount(ctx, id) {
    return {
      accountId: id,
      async claims() {
        return {
          sub: id,
          email: `${id}@example.test`,
          email_verified: !id.startsWith('unverified-'),
          name: id,
          preferred_username: id,
        };
      },
    };
  },
  pkce: { methods: ['S256'], required: () => true },
  features: {
    devInteractions: { enabled: true },
    introspection: {
      enabled: true,
      allowedPolicy: async (ctx, client) => client.clientId === serviceClient,
    },
    revocation: { enabled: false },
  },
  enabledJWA: { idTokenSigningAlgValues: ['RS256'] },
  jwks: { keys: [signingKey] },
  cookies: { keys: [randomBytes(32).toString('hex')] },
  ttl: {
    AccessToken: accessTokenTtl,
    IdToken: 3600,
    AuthorizationCode: 300,
    Interaction: 3600,
    Session: 86400,
    Grant: 86400,
  },
});
provider.on('server_error', (ctx, error) => console.error('provider error:', error));

server.on('request', provider.callback());
console.log(issuer);

function stop() {
  server.close();
  server.closeAllConnections();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', stop);
process.stdin.on('error', stop);
process.stdin.resume();
