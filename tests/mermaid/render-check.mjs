// Renders the mermaid block of every Markdown document in a directory with the
// real Mermaid library inside headless Chromium. A document fails when Mermaid
// reports an error, draws its error graphic or its "Maximum text size in diagram
// exceeded" box, or shows any label other than the text its source means: every
// quoted label, read as HTML, must be shown as exactly that text. A document
// NAME.md may come with NAME.labels.json, an array of label texts that must each
// be shown exactly as written.
//
// usage: node render-check.mjs [--expect-failure] DIRECTORY
// With --expect-failure every document must fail (the check's own test).
// The browser is the system's Chromium (CHROMIUM, default /usr/bin/chromium); nothing is downloaded.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);

function mermaidBlock(markdown) {
  const match = /^```mermaid\n([\s\S]*?)^```$/m.exec(markdown);
  return match ? match[1] : null;
}

// Every double-quoted text of the block is a label: the escapes leave no raw quote inside one.
function sourceLabels(block) {
  return [...block.matchAll(/"([^"]*)"/g)].map((match) => match[1]);
}

// The labels that are missing from, or surplus to, the shown ones (multisets).
function labelDifferences(meant, shown) {
  const left = new Map();
  for (const text of shown) left.set(text, (left.get(text) ?? 0) + 1);
  const missing = [];
  for (const text of meant) {
    const count = left.get(text) ?? 0;
    if (count === 0) missing.push(text);
    else left.set(text, count - 1);
  }
  const surplus = [...left].flatMap(([text, count]) => Array(count).fill(text));
  return { missing, surplus };
}

async function main() {
  const args = process.argv.slice(2);
  const expectFailure = args[0] === '--expect-failure';
  const directory = expectFailure ? args[1] : args[0];
  if (!directory) {
    console.error('usage: node render-check.mjs [--expect-failure] DIRECTORY');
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
    await page.setContent('<!DOCTYPE html><html><body><div id="drawing"></div></body></html>');
    await page.addScriptTag({ path: require.resolve('mermaid/dist/mermaid.min.js') });
    await page.evaluate(() => {
      window.mermaid.initialize({ startOnLoad: false, securityLevel: 'strict' });
    });

    for (const [index, name] of files.entries()) {
      const block = mermaidBlock(readFileSync(join(directory, name), 'utf8'));
      const labelsFile = join(directory, name.replace(/\.md$/, '.labels.json'));
      const required = existsSync(labelsFile) ? JSON.parse(readFileSync(labelsFile, 'utf8')) : [];
      let error;
      if (block === null) {
        error = 'no mermaid block';
      } else {
        const outcome = await page.evaluate(
          async ({ text, id, labels }) => {
            // A line break element counts as a line feed in both the meant and the shown text.
            const textOf = (node) => {
              for (const br of node.querySelectorAll('br')) br.replaceWith('\n');
              return node.textContent;
            };
            const asHtml = (source) => {
              const template = document.createElement('template');
              template.innerHTML = source;
              return textOf(template.content);
            };
            try {
              await window.mermaid.parse(text);
              const { svg } = await window.mermaid.render(id, text);
              const drawing = document.getElementById('drawing');
              drawing.innerHTML = svg;
              const root = drawing.querySelector('svg');
              if (!root || root.getAttribute('aria-roledescription') === 'error' || svg.includes('Syntax error in text')) {
                return { error: 'Mermaid drew its error diagram' };
              }
              if (drawing.textContent.includes('Maximum text size in diagram exceeded')) {
                return { error: 'Mermaid drew its "Maximum text size in diagram exceeded" box' };
              }
              if (!root.getAttribute('aria-roledescription').startsWith('flowchart')) {
                return { error: 'the drawing is not a flowchart' };
              }
              const shown = [...drawing.querySelectorAll('g.node, g.edgeLabel')]
                .map(textOf)
                .filter((label) => label !== '');
              drawing.innerHTML = '';
              // Meant exactly: a backslash followed by "n", which Mermaid would draw as a line
              // break, must reach it as an entity.
              return { error: null, meant: labels.map(asHtml), shown };
            } catch (error) {
              return { error: String((error && error.message) || error) };
            }
          },
          { text: block, id: `diagram${index}`, labels: sourceLabels(block ?? '') },
        );
        error = outcome.error;
        if (error === null) {
          const all = labelDifferences(outcome.meant, outcome.shown);
          const exact = labelDifferences(required, outcome.shown);
          if (all.missing.length > 0 || all.surplus.length > 0) {
            error = `labels not shown as meant: ${JSON.stringify(all.missing)} shown as ${JSON.stringify(all.surplus)}`;
          } else if (exact.missing.length > 0) {
            error = `labels not shown as written: ${JSON.stringify(exact.missing)}`;
          }
        }
      }
      if (error === null) {
        console.log(`${expectFailure ? 'FAIL' : 'ok  '} ${name}${expectFailure ? ': rendered, but must fail' : ''}`);
        if (expectFailure) failures += 1;
      } else {
        console.log(`${expectFailure ? 'ok  ' : 'FAIL'} ${name}: ${error}`);
        if (!expectFailure) failures += 1;
      }
    }
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
  const verdict = expectFailure ? 'refused as they must be' : 'rendered as meant';
  console.log(`${files.length - failures} of ${files.length} diagrams ${verdict}`);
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
