// Renders the mermaid block of every Markdown document in a directory with the
// real Mermaid library inside headless Chromium and fails on any parse or render error.
//
// usage: node render-check.mjs DIRECTORY
// The browser is the system's Chromium (CHROMIUM, default /usr/bin/chromium); nothing is downloaded.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);

function mermaidBlock(markdown) {
  const match = /^```mermaid\n([\s\S]*?)^```$/m.exec(markdown);
  return match ? match[1] : null;
}

async function main() {
  const directory = process.argv[2];
  if (!directory) {
    console.error('usage: node render-check.mjs DIRECTORY');
    return 2;
  }
  const files = readdirSync(directory).filter((name) => name.endsWith('.md')).sort();
  if (files.length === 0) {
    console.error(`no diagram documents in ${directory}`);
    return 1;
  }

  const profile = mkdtempSync(join(tmpdir(), 'tovik-mermaid-profile-'));
  // A persistent context is Playwright's way to give Chromium its own fresh --user-data-dir.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  let failures = 0;
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.setContent('<!DOCTYPE html><html><body></body></html>');
    await page.addScriptTag({ path: require.resolve('mermaid/dist/mermaid.min.js') });
    await page.evaluate(() => {
      window.mermaid.initialize({ startOnLoad: false, securityLevel: 'strict' });
    });

    for (const [index, name] of files.entries()) {
      const block = mermaidBlock(readFileSync(join(directory, name), 'utf8'));
      if (block === null) {
        console.log(`FAIL ${name}: no mermaid block`);
        failures += 1;
        continue;
      }
      const outcome = await page.evaluate(
        async ({ text, id }) => {
          try {
            await window.mermaid.parse(text);
            const { svg } = await window.mermaid.render(id, text);
            if (svg.includes('aria-roledescription="error"') || svg.includes('Syntax error in text')) {
              return { error: 'Mermaid drew its error diagram' };
            }
            if (!svg.includes('flowchart')) return { error: 'the drawing is not a flowchart' };
            return { error: null };
          } catch (error) {
            return { error: String((error && error.message) || error) };
          }
        },
        { text: block, id: `diagram${index}` },
      );
      if (outcome.error === null) {
        console.log(`ok   ${name}`);
      } else {
        console.log(`FAIL ${name}: ${outcome.error}`);
        failures += 1;
      }
    }
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${files.length - failures} of ${files.length} diagrams rendered`);
  return failures === 0 ? 0 : 1;
}

// A browser that hangs must not stall the test run.
setTimeout(() => {
  console.error('Mermaid rendering check timed out');
  process.exit(1);
}, 300000).unref();

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
