.pragma library

// A quick interpretation and a close reading of a made-up sleep study, as
// the service holds them after the evidence check.

function quick() {
    return {
        oneLiner: "Slow-wave sleep after learning improves word-pair recall by about 12% in adults.",
        advice: { code: "read_method_experiments", reason: "The protocol is what your study would reuse." },
        relevance: { level: "high", reason: "It measures recall after sleep, your core question." },
        priority: [
            { what: "Section 3.2, the stimulation protocol", why: "It is the part you would copy.", blockId: 14 },
            { what: "Table 2", why: "Effect sizes per age group." },
            { what: "The opening paragraph", why: "States the question.", blockId: 0 }
        ],
        problem: {
            text: "Whether deep sleep itself, not rest, consolidates declarative memory.",
            source: "author_claim",
            evidence: [ { quote: "we ask whether slow-wave sleep itself", blockId: 3, verified: true, page: 1,
                          section: "Introduction" } ]
        },
        importance: { text: "Sleep timing could be used as a cheap memory aid.", source: "speculation",
                      evidence: [] },
        method: {
            text: "48 adults learned word pairs, then slept with or without closed-loop auditory stimulation.",
            source: "experimental",
            evidence: [ { quote: "closed-loop auditory stimulation", blockId: 14, verified: true, page: 3 },
                        { quote: "a quote the paper does not hold", blockId: 99, verified: false } ]
        },
        results: [
            { text: "Recall rose by 12% after stimulated nights.", source: "experimental",
              evidence: [ { quote: "recall improved by 12%", blockId: 21, verified: true, page: 5, section: "Results" } ] },
            { text: "Older adults gained less.", source: "ai_analysis", unsupported: true,
              originalSource: "author_claim", evidence: [] }
        ],
        contributions: [
            { text: "A closed-loop stimulation protocol for home use.", source: "author_claim", type: "method",
              evidence: [] }
        ],
        limitations: [],
        facets: { methodRoute: "closed-loop stimulation", paperType: "empirical study", scenario: "",
                  datasets: ["word pairs", ""], metrics: ["recall rate"], baselines: ["sham stimulation"] },
        meta: { truncated: false, blocksIncluded: 80, blocksTotal: 80, evidenceTotal: 5, evidenceVerified: 4,
                evidenceRepaired: 0, claimsDemoted: 1 }
    }
}

function statement(text, source, evidence) {
    return { text: text, source: source, evidence: evidence || [] }
}

function verified(quote, blockId, page) {
    return { quote: quote, blockId: blockId, verified: true, page: page }
}

function deepModules() {
    return {
        basics: {
            summary: "An experiment on sleep and memory in adults.",
            field: "cognitive neuroscience", paperType: "empirical",
            coreQuestion: statement("Does slow-wave sleep consolidate word pairs?", "author_claim",
                                    [verified("we ask whether slow-wave sleep itself", 3, 1)]),
            conclusions: [statement("It does, modestly.", "experimental")],
            positioning: statement("Extends earlier lab studies to the home.", "ai_analysis"),
            meta: { moduleId: "basics", evidenceTotal: 2, evidenceVerified: 1, claimsDemoted: 1,
                    truncated: true, generatedAt: "not a date" }
        },
        background: {
            terms: [ { term: "Slow-wave sleep", plain: "The deepest stage of sleep.", roleInPaper: "What is boosted." },
                     { term: "Closed-loop", plain: "", roleInPaper: "" } ],
            prerequisites: ["Sleep stages"]
        },
        method: {
            inputs: ["Word pairs"], outputs: ["Recall scores"],
            steps: [ { step: "Learn the pairs in the evening.", novel: false },
                     { step: "Stimulate during slow waves.", novel: true,
                       evidence: [verified("closed-loop auditory stimulation", 14, 3)] } ],
            workedExample: "A participant learns 40 pairs and recalls 28 the next morning."
        },
        critique: {
            dimensions: [ { dimension: "Sample size", text: "48 people is small for the age split.",
                            verdict: "weak", source: "ai_analysis", evidence: [] },
                          { dimension: "Controls", text: "Sham nights control for the setting.",
                            verdict: "solid", source: "author_claim", evidence: [] } ]
        },
        repro: {
            checklist: [ { what: "Stimulation code", status: "available", detail: "On a public repository.",
                           evidence: [] },
                         { what: "Raw EEG", status: "absent" },
                         { what: "Word lists", status: "odd" } ],
            blockers: ["The headband model is discontinued."]
        }
    }
}
